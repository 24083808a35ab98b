#include "platform/x11_errors.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/diagnostics.h"

// Xlib last: its macro Status would shadow names of ours.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef Status

namespace pendra {
namespace {

// A connection's requests are answered on the thread that made them, so the list needs no lock.
thread_local std::vector<int>* thread_x_errors = nullptr;

Bool record_x_error(Display*, XErrorEvent* error, xError*) {
  if (thread_x_errors != nullptr) thread_x_errors->push_back(error->error_code);
  return False;  // handled: not passed on to the process's error handler
}

std::once_flag lost_display_reported;

// Xlib ends the program when this returns, so it never does: the first thread to get here exits, and any
// other waits in call_once until the process has gone.
int end_for_lost_display(Display*) {
  std::call_once(lost_display_reported, [] {
    print_line("ERROR: Lost the connection to the X display");
    std::fflush(stdout);
    std::_Exit(1);
  });
  std::_Exit(1);
}

}  // namespace

void end_on_lost_display() {
  XSetIOErrorHandler(end_for_lost_display);
}

void divert_x_errors(Display* display) {
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, record_x_error);
}

void record_x_errors_on_this_thread(std::vector<int>* error_codes) {
  thread_x_errors = error_codes;
}

}  // namespace pendra
