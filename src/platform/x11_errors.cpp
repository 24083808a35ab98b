#include "platform/x11_errors.h"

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

}  // namespace

void divert_x_errors(Display* display) {
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, record_x_error);
}

void record_x_errors_on_this_thread(std::vector<int>* error_codes) {
  thread_x_errors = error_codes;
}

}  // namespace pendra
