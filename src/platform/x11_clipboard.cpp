// The X11 CLIPBOARD selection through GTK's clipboard, which answers TARGETS, the text targets and large
// texts by INCR for us. GTK lives on the main thread, so every operation is posted to the main loop and
// its answer awaited for a bounded time: a frozen owner never hangs the caller.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/desktop.h"
#include "platform/glib_wait.h"
#include "platform/main_loop.h"
#include "platform/posted_answer.h"

// Xlib last: its macro Status would shadow ours.
#include <gdk/gdkx.h>
#undef Status

namespace pendra {
namespace {

// A read waits this long for the selection owner's answer; a write (local work) the same at most.
constexpr auto OWNER_ANSWER_LIMIT = std::chrono::milliseconds(1000);
// A copy's text may be large (10 MB from a text view takes a few seconds to hand over): its read goes on
// while the transfer moves, and ends when it stalls this long, or at the overall limit.
constexpr auto STALLED_TRANSFER = std::chrono::milliseconds(5000);
constexpr auto TRANSFER_TIME_LIMIT = std::chrono::milliseconds(60000);

// How long a caller waits for the answer.
enum class Patience {
  answer,    // the answer limit
  transfer,  // while the transfer moves
};

// Incoming transfers' progress: each chunk of a large text (INCR) that its owner puts into the property GTK
// receives conversions in ("GDK_SELECTION", on one of our windows). Other property changes on our windows
// (a window manager's, our own) are no progress of a transfer. Counted by a filter on the main thread, read
// by the waiting caller.
std::atomic<std::uint64_t> transfer_steps{0};

GdkFilterReturn count_transfer_steps(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == PropertyNotify && event->xproperty.state == PropertyNewValue) {
    static const Atom transfer_property =
        gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "GDK_SELECTION");
    if (event->xproperty.atom == transfer_property) transfer_steps.fetch_add(1, std::memory_order_relaxed);
  }
  return GDK_FILTER_CONTINUE;
}

template <class T>
using AnswerPtr = PostedAnswerPtr<T>;

// Main thread only: the program is on its way out, and only the main thread's own requests still run.
bool leaving = false;

// What a late end of an operation means once its caller has stopped waiting.
enum class LateEnd {
  harmless,  // a read: its answer is dropped
  lands,     // a write that has begun: it takes the clipboard, so its answer is still awaited
};

// Starts the operation on the main thread and waits for its answer. From another thread the operation is
// posted to the main loop, and it runs only if its caller still waits when the loop gets to it: a caller
// that gave up has cancelled it, so a write reported as failed never takes the clipboard later. On the main
// thread itself the operation starts at once and the loop is iterated until the answer arrives.
template <class T>
std::optional<T> await_on_main(std::function<void(AnswerPtr<T>)> start, LateEnd late_end,
                               Patience patience = Patience::answer) {
  if (g_main_context_is_owner(g_main_context_default())) {
    auto answer = std::make_shared<PostedAnswer<T>>();
    start(answer);
    const auto limit = patience == Patience::answer ? OWNER_ANSWER_LIMIT : TRANSFER_TIME_LIMIT;
    (void)iterate_until(g_main_context_default(), limit, [&] { return answer->ready(); });
    return answer->await(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
  auto answer = ask_main<T>([start = std::move(start)](AnswerPtr<T> pending) {
    if (!leaving) start(std::move(pending));
  });
  const auto grace = late_end == LateEnd::lands ? OWNER_ANSWER_LIMIT : std::chrono::milliseconds(0);
  if (patience == Patience::answer) return answer->await(OWNER_ANSWER_LIMIT, grace);
  const auto give_up = std::chrono::steady_clock::now() + TRANSFER_TIME_LIMIT;
  std::uint64_t steps = transfer_steps.load(std::memory_order_relaxed);
  std::optional<T> value = answer->await(STALLED_TRANSFER, grace);
  while (!value && transfer_steps.load(std::memory_order_relaxed) != steps &&
         std::chrono::steady_clock::now() < give_up) {
    steps = transfer_steps.load(std::memory_order_relaxed);
    value = answer->await(STALLED_TRANSFER, grace);
  }
  return value;
}

std::string no_answer_text() {
  return fmt::format("The clipboard did not answer within {} ms", OWNER_ANSWER_LIMIT.count());
}

std::string stalled_text() {
  return fmt::format("The clipboard's text stopped coming for {} ms", STALLED_TRANSFER.count());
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

// Where a text read delivers the text it got.
using TextDelivery = std::function<void(Result<std::string>)>;

void deliver_converted_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<TextDelivery> deliver(static_cast<TextDelivery*>(data));
  (*deliver)(text_read(text));
}

// UTF8_STRING as the owner sent it, with its length: a text holding NUL bytes arrives whole. An owner that
// does not offer UTF8_STRING gets GTK's conversions of its other text targets.
void deliver_utf8_bytes(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
  if (length < 0 || bytes == nullptr ||
      gtk_selection_data_get_data_type(selection) != gdk_atom_intern_static_string("UTF8_STRING")) {
    return gtk_clipboard_request_text(clipboard, deliver_converted_text, data);
  }
  std::unique_ptr<TextDelivery> deliver(static_cast<TextDelivery*>(data));
  (*deliver)(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
}

void request_whole_text(GtkClipboard* clipboard, TextDelivery deliver) {
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"), deliver_utf8_bytes,
                                 new TextDelivery(std::move(deliver)));
}

// What other programs are offered while we own a selection: the text, or no text at all (a capture's
// marker, which a clipboard manager would otherwise record in its history).
enum class Offer { text, nothing };

// The text we hold on a selection while we own it: offered to others, or only read by ourselves.
struct OfferedText {
  GdkAtom atom;
  std::string text;
  std::optional<std::string> stands_in_for;  // a swapped-in marker: what it replaced ("" for no text)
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

// Runs on the main thread: takes the selection and offers the text under every text target GTK knows, or
// under none (GTK still answers TARGETS, with its own few).
Status own_text(Selection selection, std::string text, Offer offer = Offer::text,
                std::optional<std::string> stands_in_for = std::nullopt) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (offer == Offer::text) gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* owned = new OfferedText{selection.atom, std::move(text), std::move(stands_in_for)};
  GtkClipboard* clipboard = clipboard_of(selection);
  // GTK wants a table even for no targets.
  static GtkTargetEntry no_targets[1] = {};
  const bool taken = gtk_clipboard_set_with_data(clipboard, count > 0 ? targets : no_targets, static_cast<guint>(count),
                                                 serve_text, forget_text, owned);
  gtk_target_table_free(targets, count);
  if (!taken) {
    delete owned;  // GTK drops the callbacks when it cannot take the selection
    return fail("Could not take ownership of the clipboard");
  }
  offered_texts()[selection.atom] = owned;
  // A clipboard manager, where there is one, may keep the text after we exit.
  if (selection.atom == GDK_SELECTION_CLIPBOARD && offer == Offer::text) {
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  }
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

void write_after_read(PendingSwap& swap, Result<std::string> previous) {
  // An owner slower than the caller's patience gets no write: it would land after a reported failure.
  Status written =
      std::chrono::steady_clock::now() < swap.deadline
          ? own_text(swap.selection, std::move(swap.text), Offer::nothing, previous ? previous.value() : "")
          : fail(no_answer_text());
  swap.answer->give(Swapped{std::move(previous), std::move(written)});
}

class X11ClipboardSession final : public ClipboardSession {
 public:
  explicit X11ClipboardSession(Selection selection) : selection_(selection) {}

  Result<std::string> read_text() override { return read(Patience::answer); }
  Result<std::string> read_copied_text() override { return read(Patience::transfer); }

  // Both halves in one turn of the main loop. The marker is offered to nobody: our own reads take it from
  // what we hold, while the server still names us as the owner.
  Swapped swap_in_marker(std::string_view marker) override {
    Selection selection = selection_;
    const auto deadline = std::chrono::steady_clock::now() + OWNER_ANSWER_LIMIT;
    auto answer = await_on_main<Swapped>(
        [selection, deadline, owned = std::string(marker)](AnswerPtr<Swapped> pending) mutable {
          if (const std::string* own = text_we_own(selection)) {
            // Taking the selection anew frees what we held; an earlier marker still there stands for its text.
            std::string previous = offered_texts().at(selection.atom)->stands_in_for.value_or(*own);
            Status written = own_text(selection, std::move(owned), Offer::nothing, previous);
            return pending->give(Swapped{std::move(previous), std::move(written)});
          }
          auto swap = std::make_shared<PendingSwap>(PendingSwap{pending, selection, std::move(owned), deadline});
          request_whole_text(clipboard_of(selection),
                             [swap](Result<std::string> previous) { write_after_read(*swap, std::move(previous)); });
        },
        LateEnd::lands);
    if (!answer) return {fail(no_answer_text()), fail(no_answer_text())};
    return std::move(*answer);
  }

  Status write_text(std::string_view text) override {
    Selection selection = selection_;
    auto answer = await_on_main<Status>(
        [selection, owned = std::string(text)](AnswerPtr<Status> pending) mutable {
          pending->give(own_text(selection, std::move(owned)));
        },
        LateEnd::lands);
    if (!answer) return fail(no_answer_text());
    return std::move(*answer);
  }

 private:
  Result<std::string> read(Patience patience) {
    Selection selection = selection_;
    auto answer = await_on_main<Result<std::string>>(
        [selection](AnswerPtr<Result<std::string>> pending) {
          if (const std::string* own = text_we_own(selection)) return pending->give(*own);
          request_whole_text(clipboard_of(selection), [pending](Result<std::string> text) { pending->give(text); });
        },
        LateEnd::harmless, patience);
    if (!answer) return fail(patience == Patience::answer ? no_answer_text() : stalled_text());
    return std::move(*answer);
  }

  Selection selection_;
};

class X11Clipboard final : public Clipboard {
 public:
  explicit X11Clipboard(GdkAtom atom) : selection_{gdk_display_get_default(), atom} {
    // One filter for the process (CLIPBOARD and PRIMARY share it), added on the main thread.
    static const bool counting = (gdk_window_add_filter(nullptr, count_transfer_steps, nullptr), true);
    (void)counting;
  }

  Result<std::unique_ptr<ClipboardSession>> open() override {
    if (selection_.display == nullptr) return fail("There is no display whose clipboard could be opened");
    return std::unique_ptr<ClipboardSession>(std::make_unique<X11ClipboardSession>(selection_));
  }

  void keep_after_exit() override {
    if (selection_.display == nullptr) return;
    leaving = true;
    if (const auto found = offered_texts().find(selection_.atom);
        found != offered_texts().end() && found->second->stands_in_for && text_we_own(selection_)) {
      std::string replaced = *found->second->stands_in_for;
      (void)own_text(selection_, std::move(replaced));
    }
    // GTK converts CLIPBOARD_MANAGER to SAVE_TARGETS when a manager owns it, and waits at most 10 s for it,
    // serving the manager's reads meanwhile.
    gtk_clipboard_store(clipboard_of(selection_));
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
