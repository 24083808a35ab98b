// The X11 CLIPBOARD selection through GTK's clipboard, which answers TARGETS, the text targets and large
// texts by INCR for us. GTK lives on the main thread, so every operation is posted to the main loop and
// its answer awaited for a bounded time: a frozen owner never hangs the caller.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/desktop.h"
#include "platform/posted_answer.h"

namespace pendra {
namespace {

// A read waits this long for the owner's answer; a write (local work) the same at most.
constexpr auto ANSWER_TIME_LIMIT = std::chrono::milliseconds(1000);

template <class T>
using AnswerPtr = PostedAnswerPtr<T>;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

gboolean set_flag(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// What a late end of an operation means once its caller has stopped waiting.
enum class LateEnd {
  harmless,  // a read: its answer is dropped
  lands,     // a write that has begun: it takes the clipboard, so its answer is still awaited
};

// Starts the operation on the main thread and waits for its answer. From another thread the operation goes
// through an idle source of the default context (never run on the calling thread, as g_main_context_invoke
// would when no loop runs yet), and it runs only if its caller still waits when the loop gets to it: a
// caller that gave up has cancelled it, so a write reported as failed never takes the clipboard later. On
// the main thread itself the loop is iterated until the answer arrives.
template <class T>
std::optional<T> on_main_thread(std::function<void(AnswerPtr<T>)> start, LateEnd late_end) {
  auto answer = std::make_shared<PostedAnswer<T>>();
  if (g_main_context_is_owner(g_main_context_default())) {
    start(answer);
    bool timed_out = false;
    const guint timer = g_timeout_add(static_cast<guint>(ANSWER_TIME_LIMIT.count()), set_flag, &timed_out);
    while (!answer->ready() && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timer);
    return answer->await(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
  auto* task = new std::function<void()>([start = std::move(start), answer] {
    if (answer->begin()) start(answer);
  });
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, task, delete_task);
  return answer->await(ANSWER_TIME_LIMIT,
                       late_end == LateEnd::lands ? ANSWER_TIME_LIMIT : std::chrono::milliseconds(0));
}

std::string no_answer_text() {
  return fmt::format("The clipboard did not answer within {} ms", ANSWER_TIME_LIMIT.count());
}

// The display and which of its selections: CLIPBOARD, or PRIMARY (what terminals without a copy key paste).
struct Selection {
  GdkDisplay* display;
  GdkAtom atom;
};

GtkClipboard* clipboard_of(Selection selection) {
  return gtk_clipboard_get_for_display(selection.display, selection.atom);
}

void deliver_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* answer = static_cast<AnswerPtr<Result<std::string>>*>(data);
  if (text == nullptr) {
    (*answer)->give(fail("The clipboard holds no text"));
  } else {
    (*answer)->give(std::string(text));
  }
  delete answer;
}

void serve_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void forget_text(GtkClipboard*, gpointer data) {
  delete static_cast<std::string*>(data);
}

// Runs on the main thread: takes the selection and offers the text under every text target GTK knows.
Status own_text(Selection selection, std::string text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* owned = new std::string(std::move(text));
  GtkClipboard* clipboard = clipboard_of(selection);
  const bool taken =
      gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), serve_text, forget_text, owned);
  if (!taken) {
    delete owned;  // GTK drops the callbacks when it cannot take the selection
  } else if (selection.atom == GDK_SELECTION_CLIPBOARD) {
    // A clipboard manager, where there is one, may keep the text after we exit.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  }
  gtk_target_table_free(targets, count);
  if (!taken) return fail("Could not take ownership of the clipboard");
  return done();
}

class X11ClipboardSession final : public ClipboardSession {
 public:
  explicit X11ClipboardSession(Selection selection) : selection_(selection) {}

  Result<std::string> read_text() override {
    Selection selection = selection_;
    auto answer = on_main_thread<Result<std::string>>(
        [selection](AnswerPtr<Result<std::string>> pending) {
          gtk_clipboard_request_text(clipboard_of(selection), deliver_text,
                                     new AnswerPtr<Result<std::string>>(pending));
        },
        LateEnd::harmless);
    if (!answer) return fail(no_answer_text());
    return std::move(*answer);
  }

  Status write_text(std::string_view text) override {
    Selection selection = selection_;
    auto answer = on_main_thread<Status>(
        [selection, owned = std::string(text)](AnswerPtr<Status> pending) mutable {
          pending->give(own_text(selection, std::move(owned)));
        },
        LateEnd::lands);
    if (!answer) return fail(no_answer_text());
    return std::move(*answer);
  }

 private:
  Selection selection_;
};

class X11Clipboard final : public Clipboard {
 public:
  explicit X11Clipboard(GdkAtom atom) : selection_{gdk_display_get_default(), atom} {}

  Result<std::unique_ptr<ClipboardSession>> open() override {
    if (selection_.display == nullptr) return fail("There is no display whose clipboard could be opened");
    return std::unique_ptr<ClipboardSession>(std::make_unique<X11ClipboardSession>(selection_));
  }

 private:
  Selection selection_;
};

}  // namespace

std::unique_ptr<Clipboard> make_desktop_clipboard() {
  return std::make_unique<X11Clipboard>(GDK_SELECTION_CLIPBOARD);
}

std::unique_ptr<Clipboard> make_desktop_primary_selection() {
  return std::make_unique<X11Clipboard>(GDK_SELECTION_PRIMARY);
}

}  // namespace pendra
