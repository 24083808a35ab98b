// The X11 CLIPBOARD selection through GTK's clipboard, which answers TARGETS, the text targets and large
// texts by INCR for us. GTK lives on the main thread, so every operation is posted to the main loop and
// its answer awaited for a bounded time: a frozen owner never hangs the caller.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <map>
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

Result<std::string> text_read(const gchar* text) {
  if (text == nullptr) return fail("The clipboard holds no text");
  return std::string(text);
}

void deliver_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* answer = static_cast<AnswerPtr<Result<std::string>>*>(data);
  (*answer)->give(text_read(text));
  delete answer;
}

// The text we offer on a selection while we own it.
struct OfferedText {
  GdkAtom atom;
  std::string text;
};

// Main thread only: what we offer on each selection, until GTK tells us it is lost.
std::map<GdkAtom, const OfferedText*>& offered_texts() {
  static std::map<GdkAtom, const OfferedText*> offered;
  return offered;
}

void serve_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* offered = static_cast<const OfferedText*>(data);
  gtk_selection_data_set_text(selection, offered->text.data(), static_cast<gint>(offered->text.size()));
}

void forget_text(GtkClipboard*, gpointer data) {
  const auto* offered = static_cast<const OfferedText*>(data);
  auto& texts = offered_texts();
  if (auto found = texts.find(offered->atom); found != texts.end() && found->second == offered) texts.erase(found);
  delete offered;
}

// Our own text, while the server still names one of our windows as the owner (a loss GTK has not yet
// heard of does not count): read without the round trips of a conversion to ourselves.
const std::string* text_we_own(Selection selection) {
  const auto found = offered_texts().find(selection.atom);
  if (found == offered_texts().end()) return nullptr;
  if (gdk_selection_owner_get_for_display(selection.display, selection.atom) == nullptr) return nullptr;
  return &found->second->text;
}

// Runs on the main thread: takes the selection and offers the text under every text target GTK knows.
Status own_text(Selection selection, std::string text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* owned = new OfferedText{selection.atom, std::move(text)};
  GtkClipboard* clipboard = clipboard_of(selection);
  const bool taken =
      gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), serve_text, forget_text, owned);
  gtk_target_table_free(targets, count);
  if (!taken) {
    delete owned;  // GTK drops the callbacks when it cannot take the selection
    return fail("Could not take ownership of the clipboard");
  }
  offered_texts()[selection.atom] = owned;
  // A clipboard manager, where there is one, may keep the text after we exit.
  if (selection.atom == GDK_SELECTION_CLIPBOARD) gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return done();
}

using Swapped = ClipboardSession::Swapped;

// A swap whose read is under way: the write follows when the text has come, if its caller still waits.
struct PendingSwap {
  AnswerPtr<Swapped> answer;
  Selection selection;
  std::string text;
  std::chrono::steady_clock::time_point deadline;  // the caller waits at least this long
};

void write_after_read(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PendingSwap> swap(static_cast<PendingSwap*>(data));
  Result<std::string> previous = text_read(text);
  // An owner slower than the caller's patience gets no write: it would land after a reported failure.
  Status written = std::chrono::steady_clock::now() < swap->deadline ? own_text(swap->selection, std::move(swap->text))
                                                                     : fail(no_answer_text());
  swap->answer->give(Swapped{std::move(previous), std::move(written)});
}

class X11ClipboardSession final : public ClipboardSession {
 public:
  explicit X11ClipboardSession(Selection selection) : selection_(selection) {}

  Result<std::string> read_text() override {
    Selection selection = selection_;
    auto answer = on_main_thread<Result<std::string>>(
        [selection](AnswerPtr<Result<std::string>> pending) {
          if (const std::string* own = text_we_own(selection)) return pending->give(*own);
          gtk_clipboard_request_text(clipboard_of(selection), deliver_text,
                                     new AnswerPtr<Result<std::string>>(pending));
        },
        LateEnd::harmless);
    if (!answer) return fail(no_answer_text());
    return std::move(*answer);
  }

  // Both halves in one turn of the main loop.
  Swapped swap_text(std::string_view text) override {
    Selection selection = selection_;
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_TIME_LIMIT;
    auto answer = on_main_thread<Swapped>(
        [selection, deadline, owned = std::string(text)](AnswerPtr<Swapped> pending) mutable {
          if (const std::string* own = text_we_own(selection)) {
            std::string previous = *own;  // taking the selection anew frees the text we offered
            return pending->give(Swapped{std::move(previous), own_text(selection, std::move(owned))});
          }
          gtk_clipboard_request_text(clipboard_of(selection), write_after_read,
                                     new PendingSwap{pending, selection, std::move(owned), deadline});
        },
        LateEnd::lands);
    if (!answer) return {fail(no_answer_text()), fail(no_answer_text())};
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
