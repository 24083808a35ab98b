#include "support/x_client_thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xlib.h>

namespace pendra::test {

XClientThread::XClientThread(const char* who) : who_(who), display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) {
    ADD_FAILURE() << who_ << " cannot open the display";
    return;
  }
  if (pipe(stop_pipe_) != 0) ADD_FAILURE() << "no pipe for " << who_;
}

XClientThread::~XClientThread() {
  stop();
}

unsigned long XClientThread::take_selection(const char* selection) {
  // A 1x1 window that is never mapped is enough to own a selection.
  const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  const Atom atom = XInternAtom(display_, selection, False);
  XSetSelectionOwner(display_, atom, window, CurrentTime);
  // The owner is read back to confirm the take, since XSetSelectionOwner reports nothing itself.
  if (XGetSelectionOwner(display_, atom) != window) ADD_FAILURE() << who_ << " has no " << selection;
  return window;
}

void XClientThread::start(std::function<void()> serve) {
  thread_ = std::thread(std::move(serve));
}

bool XClientThread::wait(int timeout_ms) {
  if (XPending(display_) > 0) return true;
  pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  poll(fds, 2, timeout_ms);
  // A timeout leaves both revents at 0 and so returns true; only a byte on the stop pipe gives
  // false.
  return fds[1].revents == 0;
}

void XClientThread::stop() {
  // This check also makes a second call do nothing, such as the destructor's call after an
  // explicit stop().
  if (display_ == nullptr) return;
  if (thread_.joinable()) {
    if (write(stop_pipe_[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop " << who_;
    thread_.join();
  }
  XCloseDisplay(display_);
  display_ = nullptr;
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void answer_selection_request(Display* display, const XEvent& event, unsigned long property) {
  const XSelectionRequestEvent& request = event.xselectionrequest;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  // Sent straight to the requestor window with no event mask, which delivers it to that window's
  // owner whatever it selected.
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
}

}  // namespace pendra::test
