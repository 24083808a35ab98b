// Which X client created a window: the server hands each client one range of resource ids, so the bits
// outside the per-client part name the client. The mask comes with the connection's setup, which Xlib
// keeps in the display's internals (the header meant for extension libraries).
#include "platform/x11_windows.h"

#include <X11/Xlibint.h>

namespace pendra {

bool same_client(_XDisplay* display, XWindowId first, XWindowId second) {
  const XID client_bits = ~display->resource_mask;
  return (first & client_bits) == (second & client_bits);
}

}  // namespace pendra
