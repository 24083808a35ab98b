#pragma once
// X errors on a display connection of our own, kept away from the process-wide error handler (GDK's, or
// Xlib's default, which ends the program): a window that vanishes between two requests is no crash.

#include <vector>

struct _XDisplay;

namespace pendra {

// From now on the connection's errors are dropped, or recorded where the thread that reads them asks.
void divert_x_errors(_XDisplay* display);

// From now on a display connection that breaks (the X server went away) ends the program with status 1 and
// one line, "ERROR: Lost the connection to the X display", however many connections and threads notice it.
void end_on_lost_display();

// The error codes of diverted connections that arrive on the calling thread go to this list (none: dropped).
void record_x_errors_on_this_thread(std::vector<int>* error_codes);

}  // namespace pendra
