#pragma once
// A real GTK application for desktop tests: GTK's main loop on a thread of its own, and a focused
// window with one text field in which a test selects text, as a user would in any application.

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace pendra::test {

// GTK's main loop on a thread that owns the default context, as a program's main thread does.
class GtkThread {
 public:
  GtkThread();
  ~GtkThread();
  GtkThread(const GtkThread&) = delete;
  GtkThread& operator=(const GtkThread&) = delete;

  // Runs the work on the GTK thread and returns its result.
  template <class F>
  auto run(F work) -> decltype(work()) {
    using T = decltype(work());
    std::packaged_task<T()> task(std::move(work));
    auto result = task.get_future();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::packaged_task<T()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &task, nullptr);
    return result.get();
  }

 private:
  std::thread thread_;
};

// What a key press looked like to the application.
struct FieldKeyPress {
  guint16 keycode;
  GdkModifierType modifiers;  // of Shift, Control, Mod1, Mod3 .. Mod5 and Super
  guint keyval;
};

// The presses are one copy and one paste, on the C and V keys (keycodes 54 and 55) with Control alone: no
// modifier the user still held came along.
void expect_copy_then_paste_with_control_only(const std::vector<FieldKeyPress>& letters);

// A small window with one text field, shown and given the keyboard focus: a one-line entry, or a text view,
// which holds texts of any size.
class TextField {
 public:
  enum class Kind { entry, text_view };
  explicit TextField(GtkThread& gtk, Kind kind = Kind::entry);
  ~TextField();
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  // Gives the field the keyboard focus again, as a click into it would (also the pointer rests on it).
  void focus();
  void select_all_of(const std::string& text);
  // The keys other than modifiers pressed in the field so far.
  std::vector<FieldKeyPress> letter_presses();
  std::string text();
  // When the field's text last changed (a paste changes it last: its deletion of the selection comes first).
  std::chrono::steady_clock::time_point changed_at();

 private:
  GtkThread& gtk_;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;                        // the entry or the text view
  GtkTextBuffer* buffer_ = nullptr;                   // the text view's
  std::vector<FieldKeyPress> presses_;                // the GTK thread's
  std::chrono::steady_clock::time_point changed_at_;  // the GTK thread's
};

}  // namespace pendra::test
