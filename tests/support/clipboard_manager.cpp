/*
 * Runs a test clipboard manager on its own X connection and thread. The constructor claims
 * CLIPBOARD_MANAGER, subscribes to XFixes owner changes on CLIPBOARD in recorded mode, then starts
 * serve(). serve() drains events until x_.wait() says stop. A SAVE_TARGETS request is held while
 * CLIPBOARD is converted into the manager's own property; when that reply arrives, the text is
 * kept, CLIPBOARD is taken and the held request is answered. In recorded mode, each foreign owner
 * change starts a second conversion, and its text is appended to the history under the history
 * mutex.
 */
#include "support/clipboard_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace pendra::test {
namespace {

struct Atoms {
  explicit Atoms(Display* display)
      : clipboard(XInternAtom(display, "CLIPBOARD", False)),
        manager(XInternAtom(display, "CLIPBOARD_MANAGER", False)),
        save_targets(XInternAtom(display, "SAVE_TARGETS", False)),
        targets(XInternAtom(display, "TARGETS", False)),
        utf8(XInternAtom(display, "UTF8_STRING", False)),
        saved(XInternAtom(display, "PENDRA_TEST_SAVED", False)),
        recorded(XInternAtom(display, "PENDRA_TEST_RECORDED", False)),
        incr(XInternAtom(display, "INCR", False)) {}
  Atom clipboard, manager, save_targets, targets, utf8, saved, recorded, incr;
};

// Reads a whole property and deletes it (delete is True), asking for up to 1<<24 32-bit units. It
// returns nullopt when the call fails or the property is absent, and it reports the type only on
// success.
std::optional<std::string> read_property(Display* display, Window window, Atom property, Atom* type_read = nullptr) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &left,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<char*>(data), count);
  XFree(data);
  if (type_read != nullptr) *type_read = type;
  return text;
}

}  // namespace

ClipboardManager::ClipboardManager(History history) : keeps_(history), x_("the clipboard manager") {
  if (!x_.opened()) return;
  Display* display = x_.display();
  window_ = x_.take_selection("CLIPBOARD_MANAGER");
  const Atoms atoms(display);
  int event_base = 0;
  int error_base = 0;
  if (keeps_ == History::recorded) {
    // Without XFixes a history test cannot see owner changes, so this is reported as a test
    // failure instead of a throw.
    if (XFixesQueryExtension(display, &event_base, &error_base)) {
      XFixesSelectSelectionInput(display, DefaultRootWindow(display), atoms.clipboard,
                                 XFixesSetSelectionOwnerNotifyMask);
    } else {
      ADD_FAILURE() << "no XFixes: the clipboard manager cannot watch the owner";
    }
  }
  fixes_event_base_ = event_base;
  XFlush(display);
  x_.start([this] { serve(); });
}

ClipboardManager::~ClipboardManager() {
  x_.stop();
}

void ClipboardManager::serve() {
  Display* const display = x_.display();
  const Atoms atoms(display);
  std::optional<std::string> kept;  // the text it took over, served on CLIPBOARD
  // The SAVE_TARGETS request being answered (a plain value and a flag: GCC takes an optional of it for
  // maybe uninitialised).
  XEvent saving{};
  bool is_saving = false;
  while (true) {
    // All queued events are handled before blocking in x_.wait(); a false return from that call
    // ends the thread.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (keeps_ == History::recorded && event.type == fixes_event_base_ + XFixesSelectionNotify) {
        const auto& changed = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        // Skips both the owner vanishing and the manager's own takeover, so only other programs'
        // copies are read.
        if (changed.owner != None && changed.owner != window_) {
          XConvertSelection(display, atoms.clipboard, atoms.utf8, atoms.recorded, window_, changed.selection_timestamp);
        }
      } else if (event.type == SelectionNotify && event.xselection.property == atoms.recorded) {
        Atom type = 0;
        auto text = read_property(display, window_, atoms.recorded, &type);
        // A large text would come in chunks (INCR); the texts of these tests are small.
        if (text && type != atoms.incr && !text->empty()) record(std::move(*text));
      } else if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        // A requestor may send property None; the target then serves as the property, both for
        // replies and for the save answer.
        const Atom property = request.property != None ? request.property : request.target;
        if (request.selection == atoms.manager && request.target == atoms.save_targets) {
          // The request is copied because it is answered only later, when the CLIPBOARD conversion
          // below replies.
          saving = event;
          is_saving = true;
          // Its own property name keeps this reply apart from the recording one, which the branch
          // above claims by property first.
          XConvertSelection(display, atoms.clipboard, atoms.utf8, atoms.saved, window_, request.time);
        } else if (request.selection == atoms.clipboard && kept && request.target == atoms.targets) {
          const Atom offered[] = {atoms.targets, atoms.utf8, XA_STRING};
          XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 3);
          answer_selection_request(display, event, property);
        } else if (request.selection == atoms.clipboard && kept &&
                   (request.target == atoms.utf8 || request.target == XA_STRING)) {
          // The property takes the requested target as its type, so STRING and UTF8_STRING
          // requests receive the same bytes.
          XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(kept->data()), static_cast<int>(kept->size()));
          answer_selection_request(display, event, property);
        } else {
          answer_selection_request(display, event, None);
        }
      } else if (event.type == SelectionNotify && event.xselection.selection == atoms.clipboard && is_saving) {
        if (event.xselection.property != None) kept = read_property(display, window_, atoms.saved);
        if (kept) XSetSelectionOwner(display, atoms.clipboard, window_, CurrentTime);
        const XSelectionRequestEvent& save_request = saving.xselectionrequest;
        answer_selection_request(display, saving,
                                 save_request.property != None ? save_request.property : save_request.target);
        is_saving = false;
        ++saves_;
      } else if (event.type == SelectionClear && event.xselectionclear.selection == atoms.clipboard) {
        // Another program took CLIPBOARD, so the manager stops serving its copy until the next
        // save.
        kept.reset();
      }
    }
    if (!x_.wait()) return;
  }
}

std::vector<std::string> ClipboardManager::history() const {
  std::lock_guard lock(history_mutex_);
  return history_;
}

void ClipboardManager::record(std::string text) {
  std::lock_guard lock(history_mutex_);
  history_.push_back(std::move(text));
}

}  // namespace pendra::test
