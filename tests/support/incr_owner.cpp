#include "support/incr_owner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pendra::test {
namespace {

struct Atoms {
  explicit Atoms(Display* display)
      : clipboard(XInternAtom(display, "CLIPBOARD", False)),
        targets(XInternAtom(display, "TARGETS", False)),
        utf8(XInternAtom(display, "UTF8_STRING", False)),
        incr(XInternAtom(display, "INCR", False)) {}
  Atom clipboard, targets, utf8, incr;
};

void notify(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
}

// One transfer under way: where its chunks go, the next chunk's place, and when it may be written (after
// the reader has taken the last one, and the pause).
struct Transfer {
  Window requestor;
  Atom property;
  std::size_t sent = 0;
  bool taken = false;  // the reader deleted the property
  std::chrono::steady_clock::time_point due;
};

}  // namespace

IncrOwner::IncrOwner(std::string text, std::size_t chunks, std::chrono::milliseconds pause)
    : text_(std::move(text)),
      chunk_size_((text_.size() + chunks - 1) / chunks),
      pause_(pause),
      display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) {
    ADD_FAILURE() << "the INCR owner cannot open the display";
    return;
  }
  if (pipe(stop_pipe_) != 0) ADD_FAILURE() << "no pipe for the INCR owner";
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  const Atoms atoms(display_);
  XSetSelectionOwner(display_, atoms.clipboard, window_, CurrentTime);
  if (XGetSelectionOwner(display_, atoms.clipboard) != window_) ADD_FAILURE() << "the INCR owner has no CLIPBOARD";
  XFlush(display_);
  thread_ = std::thread([this] { serve(); });
}

IncrOwner::~IncrOwner() {
  if (display_ == nullptr) return;
  if (write(stop_pipe_[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop the INCR owner";
  thread_.join();
  XCloseDisplay(display_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void IncrOwner::serve() {
  const Atoms atoms(display_);
  std::optional<Transfer> transfer;  // the latest request's; an earlier one is left where its reader left it
  pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  while (true) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        const Atom property = request.property != None ? request.property : request.target;
        if (request.target == atoms.targets) {
          const Atom offered[] = {atoms.targets, atoms.utf8};
          XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 2);
          notify(display_, request, property);
        } else if (request.target == atoms.utf8) {
          // The reader's window tells us when it has taken each chunk.
          XSelectInput(display_, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>(text_.size());
          XChangeProperty(display_, request.requestor, property, atoms.incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          notify(display_, request, property);
          transfer = Transfer{request.requestor, property, 0, false, {}};
        } else {
          notify(display_, request, None);
        }
      } else if (event.type == PropertyNotify && transfer && event.xproperty.state == PropertyDelete &&
                 event.xproperty.window == transfer->requestor && event.xproperty.atom == transfer->property) {
        transfer->taken = true;
        transfer->due = std::chrono::steady_clock::now() + pause_;
      }
    }
    if (transfer && transfer->taken && std::chrono::steady_clock::now() >= transfer->due) {
      // The next chunk; after the last, an empty one ends the transfer.
      const std::size_t length = std::min(chunk_size_, text_.size() - transfer->sent);
      XChangeProperty(display_, transfer->requestor, transfer->property, atoms.utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data() + transfer->sent), static_cast<int>(length));
      transfer->sent += length;
      transfer->taken = false;
      if (length == 0) {
        transfer.reset();
        ++finished_;
      }
    }
    // Events Xlib has already read in would never wake the poll below.
    if (XPending(display_) > 0) continue;
    int wait = -1;
    if (transfer && transfer->taken) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(transfer->due - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long>(0, left.count()));
    }
    poll(fds, 2, wait);
    if (fds[1].revents != 0) return;
  }
}

}  // namespace pendra::test
