#include "platform/x11_windows.h"

#include <deque>
#include <vector>

// Xlib last: its macro Status would shadow names of ours.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

}  // namespace

std::optional<ApplicationWindow> focused_application_window(Display* display) {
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
