#include "platform/x11_windows.h"

#include <unistd.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

// Xlib last: its macro Status would shadow names of ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#undef Status

namespace pendra {
namespace {

// How far below a top-level window the application window is looked for (a frame, perhaps a frame
// inside a frame, then the client).
constexpr int FRAME_DEPTH = 3;

std::optional<ApplicationWindow> if_classed(Display* display, Window window) {
  auto window_class = window_class_of(display, window);
  if (!window_class) return std::nullopt;
  return ApplicationWindow{window, std::move(*window_class)};
}

// The parent and children of a window; false when it no longer exists.
bool query_tree(Display* display, Window window, Window& parent, std::vector<Window>& children) {
  Window root = 0;
  Window* list = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &list, &count) == 0) return false;
  children.assign(list, list + count);
  if (list != nullptr) XFree(list);
  return true;
}

// The first window with WM_CLASS inside a top-level window that has none (a window manager's frame).
std::optional<ApplicationWindow> application_window_inside(Display* display, Window top) {
  std::deque<std::pair<Window, int>> pending{{top, 0}};
  while (!pending.empty()) {
    const auto [window, depth] = pending.front();
    pending.pop_front();
    if (auto found = if_classed(display, window)) return found;
    Window parent = 0;
    std::vector<Window> children;
    if (depth == FRAME_DEPTH || !query_tree(display, window, parent, children)) continue;
    for (Window child : children) pending.emplace_back(child, depth + 1);
  }
  return std::nullopt;
}

// A property of 32-bit items (CARDINAL or WINDOW) read as its first value; none when it is missing.
std::optional<unsigned long> first_long_of(Display* display, Window window, const char* name, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, name, False);
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &format, &count, &remaining,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (actual_type == type && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

std::optional<std::string> text_property_of(Display* display, Window window, Atom property) {
  XTextProperty text{};
  if (XGetTextProperty(display, window, &text, property) == 0) return std::nullopt;
  std::string value(reinterpret_cast<const char*>(text.value), text.nitems);
  if (text.value != nullptr) XFree(text.value);
  return value;
}

// The process of the client that created a window, as the X server found it when the client connected;
// none for a client it cannot tell (one connected over the network).
std::optional<unsigned long> server_known_process_of(Display* display, Window window) {
  int event_base = 0;
  int error_base = 0;
  if (!XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
  std::optional<unsigned long> pid;
  for (long i = 0; i < count && !pid; ++i) {
    if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
    const pid_t found = XResGetClientPid(&values[i]);
    if (found > 0) pid = static_cast<unsigned long>(found);
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Whether a window manager runs that keeps _NET_ACTIVE_WINDOW. One that has exited leaves its properties
// on the root; its check window goes with it.
bool window_manager_names_active_window(Display* display) {
  const Window root = DefaultRootWindow(display);
  const auto check = first_long_of(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!check || *check == None) return false;
  const auto own = first_long_of(display, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return own && *own == *check && first_long_of(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW).has_value();
}

}  // namespace

std::optional<ApplicationWindow> input_focus_window(Display* display) {
  Window focus = 0;
  int revert_to = 0;
  XGetInputFocus(display, &focus, &revert_to);
  if (focus == PointerRoot) {
    Window root = 0;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &focus, &root_x, &root_y, &x, &y, &buttons)) {
      return std::nullopt;
    }
  }
  if (focus == None) return std::nullopt;
  return application_window_of(display, focus);
}

std::optional<ApplicationWindow> focused_application_window(Display* display) {
  if (!window_manager_names_active_window(display)) return input_focus_window(display);
  const auto active = first_long_of(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || *active == None) return std::nullopt;
  return application_window_of(display, *active);
}

bool request_focus(Display* display, XWindowId window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  if (!window_manager_names_active_window(display)) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return true;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // the source: a pager, acting for the user
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  return true;
}

std::optional<int> local_client_process_of(Display* display, XWindowId window) {
  const auto machine = text_property_of(display, window, XA_WM_CLIENT_MACHINE);
  if (!machine || *machine != host_name()) return std::nullopt;
  auto pid = first_long_of(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid) pid = server_known_process_of(display, window);
  if (!pid || *pid == 0 || *pid > static_cast<unsigned long>(INT_MAX)) return std::nullopt;
  return static_cast<int>(*pid);
}

std::optional<ApplicationWindow> application_window_of(Display* display, XWindowId window) {
  const Window root = DefaultRootWindow(display);
  Window top = 0;
  for (Window current = window; current != root && current != None;) {
    if (auto found = if_classed(display, current)) return found;
    Window parent = 0;
    std::vector<Window> children;
    if (!query_tree(display, current, parent, children)) return std::nullopt;
    top = current;
    current = parent;
  }
  if (top == 0) return std::nullopt;  // the root itself
  return application_window_inside(display, top);
}

std::optional<WindowClass> window_class_of(Display* display, XWindowId window) {
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display, window, &hint) == 0) return std::nullopt;
  WindowClass found{hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : ""};
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return found;
}

}  // namespace pendra
