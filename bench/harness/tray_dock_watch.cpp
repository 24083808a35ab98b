/*
 * Finds the moment a process's window is reparented out of the root window, by listening to the
 * root's substructure events on a connection the constructor opens. Events queue from XSelectInput
 * on, so a watch made before the program starts still sees a reparent that happened before
 * wait_for_dock was called.
 */
#include "harness/tray_dock_watch.h"

#include <poll.h>

#include <chrono>

// Xlib last: its macros would shadow names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pendra::bench {

// Keeps Xlib's Display out of the header.
struct TrayDockWatch::Connection {
  Display* display = nullptr;
};

namespace {

// The _NET_WM_PID of the window, or 0.
pid_t pid_of_window(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  pid_t pid = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
          Success &&
      data != nullptr) {
    // Xlib hands back 32-bit format items as longs, hence the read through unsigned long.
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

}  // namespace

TrayDockWatch::TrayDockWatch() : connection_(new Connection) {
  connection_->display = XOpenDisplay(nullptr);
  if (connection_->display == nullptr) return;
  // SubstructureNotifyMask on the root reports the ReparentNotify of each of its child windows.
  XSelectInput(connection_->display, DefaultRootWindow(connection_->display), SubstructureNotifyMask);
  // XSync makes the selection take effect before the constructor returns, so an early reparent is
  // not missed.
  XSync(connection_->display, False);
}

TrayDockWatch::~TrayDockWatch() {
  if (connection_->display != nullptr) XCloseDisplay(connection_->display);
  delete connection_;
}

std::optional<Instant> TrayDockWatch::wait_for_dock(pid_t pid) {
  Display* display = connection_->display;
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pollfd readable{ConnectionNumber(display), POLLIN, 0};
  while (std::chrono::steady_clock::now() < give_up) {
    // XPending also reads whatever has reached the socket, so every queued event is handled before
    // the next poll.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      const Instant at = std::chrono::steady_clock::now();
      // A move into any window other than the root counts; the pid picks out the program's own
      // window.
      if (event.type == ReparentNotify && event.xreparent.parent != root &&
          pid_of_window(display, event.xreparent.window) == pid) {
        return at;
      }
    }
    // Waits up to a second for more events; the deadline is checked each pass, so a failed wait
    // lasts 60 s plus at most one poll.
    poll(&readable, 1, 1000);
  }
  return std::nullopt;
}

}  // namespace pendra::bench
