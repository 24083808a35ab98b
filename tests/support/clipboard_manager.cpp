#include "support/clipboard_manager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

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

void answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
}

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

ClipboardManager::ClipboardManager(History history) : keeps_(history), display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) {
    ADD_FAILURE() << "the clipboard manager cannot open the display";
    return;
  }
  if (pipe(stop_pipe_) != 0) ADD_FAILURE() << "no pipe for the clipboard manager";
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  const Atoms atoms(display_);
  XSetSelectionOwner(display_, atoms.manager, window_, CurrentTime);
  if (XGetSelectionOwner(display_, atoms.manager) != window_) ADD_FAILURE() << "CLIPBOARD_MANAGER is taken";
  int event_base = 0;
  int error_base = 0;
  if (keeps_ == History::recorded) {
    if (XFixesQueryExtension(display_, &event_base, &error_base)) {
      XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), atoms.clipboard,
                                 XFixesSetSelectionOwnerNotifyMask);
    } else {
      ADD_FAILURE() << "no XFixes: the clipboard manager cannot watch the owner";
    }
  }
  fixes_event_base_ = event_base;
  XFlush(display_);
  thread_ = std::thread([this] { serve(); });
}

ClipboardManager::~ClipboardManager() {
  if (display_ == nullptr) return;
  if (write(stop_pipe_[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop the clipboard manager";
  thread_.join();
  XCloseDisplay(display_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void ClipboardManager::serve() {
  const Atoms atoms(display_);
  std::optional<std::string> kept;  // the text it took over, served on CLIPBOARD
  // The SAVE_TARGETS request being answered (a plain value and a flag: GCC takes an optional of it for
  // maybe uninitialised).
  XSelectionRequestEvent saving{};
  bool is_saving = false;
  pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  while (true) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (keeps_ == History::recorded && event.type == fixes_event_base_ + XFixesSelectionNotify) {
        const auto& changed = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (changed.owner != None && changed.owner != window_) {
          XConvertSelection(display_, atoms.clipboard, atoms.utf8, atoms.recorded, window_,
                            changed.selection_timestamp);
        }
      } else if (event.type == SelectionNotify && event.xselection.property == atoms.recorded) {
        Atom type = 0;
        auto text = read_property(display_, window_, atoms.recorded, &type);
        // A large text would come in chunks (INCR); the texts of these tests are small.
        if (text && type != atoms.incr && !text->empty()) record(std::move(*text));
      } else if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        const Atom property = request.property != None ? request.property : request.target;
        if (request.selection == atoms.manager && request.target == atoms.save_targets) {
          saving = request;
          is_saving = true;
          XConvertSelection(display_, atoms.clipboard, atoms.utf8, atoms.saved, window_, request.time);
        } else if (request.selection == atoms.clipboard && kept && request.target == atoms.targets) {
          const Atom offered[] = {atoms.targets, atoms.utf8, XA_STRING};
          XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 3);
          answer(display_, request, property);
        } else if (request.selection == atoms.clipboard && kept &&
                   (request.target == atoms.utf8 || request.target == XA_STRING)) {
          XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(kept->data()), static_cast<int>(kept->size()));
          answer(display_, request, property);
        } else {
          answer(display_, request, None);
        }
      } else if (event.type == SelectionNotify && event.xselection.selection == atoms.clipboard && is_saving) {
        if (event.xselection.property != None) kept = read_property(display_, window_, atoms.saved);
        if (kept) XSetSelectionOwner(display_, atoms.clipboard, window_, CurrentTime);
        answer(display_, saving, saving.property != None ? saving.property : saving.target);
        is_saving = false;
        ++saves_;
      } else if (event.type == SelectionClear && event.xselectionclear.selection == atoms.clipboard) {
        kept.reset();
      }
    }
    // Events Xlib has already read in would never wake the poll below.
    if (XPending(display_) > 0) continue;
    poll(fds, 2, -1);
    if (fds[1].revents != 0) return;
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
