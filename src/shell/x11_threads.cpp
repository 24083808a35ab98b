// Kept apart: Xlib.h defines macros (Status, Bool, ...) that clash with the program's own names.
#include "shell/x11_threads.h"

#include <X11/Xlib.h>

namespace pendra {

void enable_x11_threads() {
  XInitThreads();
}

}  // namespace pendra
