/*
 * Runs GTK's main loop on a thread of its own and builds a test window on that thread. Every use
 * of a widget, and of the fields that the signal handlers write, goes through GtkThread::run,
 * which queues the work as an idle callback and blocks until its result is ready, so presses_ and
 * changed_at_ are only touched on the GTK thread. A TextField is shown, focused through xdotool,
 * and then records each non-modifier key press and the time of each change to its text.
 */
#include "support/text_field.h"

#include <gtest/gtest.h>

#include "support/waiting.h"

// X11 last: its macros (None, Status) would shadow names above.
#include <gdk/gdkx.h>

namespace pendra::test {
namespace {

// Masking drops Num Lock (Mod2) and the lock and button bits, so the recorded modifiers depend
// only on the keys the user held; returning FALSE lets the field handle the key as usual.
gboolean record_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Mod2 is Num Lock's; any other modifier may carry Alt or Super, wherever the keymap puts them.
  const auto modifiers =
      static_cast<GdkModifierType>(event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_MOD3_MASK |
                                                   GDK_MOD4_MASK | GDK_MOD5_MASK | GDK_SUPER_MASK));
  if (!event->is_modifier) {
    static_cast<std::vector<FieldKeyPress>*>(data)->push_back({event->hardware_keycode, modifiers, event->keyval});
  }
  return FALSE;
}

// Overwritten on each change, so it holds the time of the last one.
void record_change(GObject*, gpointer data) {
  *static_cast<std::chrono::steady_clock::time_point*>(data) = std::chrono::steady_clock::now();
}

}  // namespace

// The constructor returns only after gtk_init has run, so work queued with run() always meets an
// initialised GTK.
GtkThread::GtkThread() {
  std::promise<void> ready;
  thread_ = std::thread([&ready] {
    gtk_init(nullptr, nullptr);
    ready.set_value();
    gtk_main();
  });
  ready.get_future().wait();
}

GtkThread::~GtkThread() {
  // gtk_main_quit must run on the GTK thread; it ends gtk_main, and the thread can then be joined.
  run([] { gtk_main_quit(); });
  thread_.join();
}

TextField::TextField(GtkThread& gtk, Kind kind) : gtk_(gtk) {
  gtk_.run([this, kind] {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(reinterpret_cast<GtkWindow*>(window_), "Pendra test field");
    gtk_window_set_default_size(reinterpret_cast<GtkWindow*>(window_), 600, 80);
    // Only the text view has a separate buffer; for an entry buffer_ stays null, and the later
    // methods branch on that.
    entry_ = kind == Kind::entry ? gtk_entry_new() : gtk_text_view_new();
    if (kind == Kind::text_view) buffer_ = gtk_text_view_get_buffer(reinterpret_cast<GtkTextView*>(entry_));
    g_signal_connect_data(entry_, "key-press-event", reinterpret_cast<GCallback>(record_key_press), &presses_, nullptr,
                          GConnectFlags(0));
    // "changed" is emitted by the buffer for a text view and by the entry itself for an entry.
    g_signal_connect_data(buffer_ != nullptr ? static_cast<gpointer>(buffer_) : entry_, "changed",
                          reinterpret_cast<GCallback>(record_change), &changed_at_, nullptr, GConnectFlags(0));
    if (buffer_ != nullptr) {
      // Scrolled, so that a large text never grows the window past what X can make.
      GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_container_add(reinterpret_cast<GtkContainer*>(scrolled), entry_);
      gtk_container_add(reinterpret_cast<GtkContainer*>(window_), scrolled);
    } else {
      gtk_container_add(reinterpret_cast<GtkContainer*>(window_), entry_);
    }
    gtk_widget_show_all(window_);
  });
  // Waits until the window is mapped, because it takes no focus before it is shown.
  EXPECT_TRUE(eventually([&] { return gtk_.run([this] { return gtk_widget_get_mapped(window_) != FALSE; }); }));
  focus();
}

void TextField::focus() {
  // The X window id is read on the GTK thread and passed to xdotool; echo prints only when xdotool
  // has succeeded, so the output is compared with "focused\n".
  const auto xid = gtk_.run([this] { return gdk_x11_window_get_xid(gtk_widget_get_window(window_)); });
  // Under a window manager the window may not be shown yet, and takes no focus until it is.
  EXPECT_TRUE(eventually([&] {
    return command_output("xdotool mousemove 100 40 windowfocus --sync " + std::to_string(xid) +
                          " 2>/dev/null && echo focused") == "focused\n";
  }));
  // Waits until GTK also sees the window as active before it gives the field the keyboard focus.
  EXPECT_TRUE(eventually([&] {
    return gtk_.run([this] { return gtk_window_is_active(reinterpret_cast<GtkWindow*>(window_)) != FALSE; });
  }));
  gtk_.run([this] { gtk_widget_grab_focus(entry_); });
}

TextField::~TextField() {
  gtk_.run([this] { gtk_widget_destroy(window_); });
}

void TextField::select_all_of(const std::string& text) {
  gtk_.run([&] {
    // A text view has its whole buffer replaced and selected from start to end; for an entry, an
    // end position of -1 selects up to the end of the text.
    if (buffer_ != nullptr) {
      gtk_text_buffer_set_text(buffer_, text.data(), static_cast<gint>(text.size()));
      GtkTextIter start;
      GtkTextIter end;
      gtk_text_buffer_get_bounds(buffer_, &start, &end);
      gtk_text_buffer_select_range(buffer_, &start, &end);
      return;
    }
    gtk_entry_set_text(reinterpret_cast<GtkEntry*>(entry_), text.c_str());
    gtk_editable_select_region(reinterpret_cast<GtkEditable*>(entry_), 0, -1);
  });
}

std::vector<FieldKeyPress> TextField::letter_presses() {
  // Copied on the GTK thread, so the caller gets a snapshot that later presses do not change.
  return gtk_.run([this] { return presses_; });
}

std::string TextField::text() {
  return gtk_.run([this] {
    if (buffer_ == nullptr) return std::string(gtk_entry_get_text(reinterpret_cast<GtkEntry*>(entry_)));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer_, &start, &end);
    // The text GLib allocates is copied into a std::string and then freed.
    gchar* text = gtk_text_buffer_get_text(buffer_, &start, &end, TRUE);
    std::string copy(text);
    g_free(text);
    return copy;
  });
}

std::chrono::steady_clock::time_point TextField::changed_at() {
  return gtk_.run([this] { return changed_at_; });
}

void expect_copy_then_paste_with_control_only(const std::vector<FieldKeyPress>& letters) {
  // ASSERT stops the test before the indexing below when there are not exactly two presses.
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(letters[0].keycode, 54);
  EXPECT_EQ(letters[0].modifiers, GDK_CONTROL_MASK);
  EXPECT_EQ(letters[1].keycode, 55);
  EXPECT_EQ(letters[1].modifiers, GDK_CONTROL_MASK);
}

}  // namespace pendra::test
