#pragma once
// Which application window has the keyboard focus on X11, and which one a window belongs to. The
// application's window is the one that carries WM_CLASS: a window manager wraps it in a frame of its
// own, and toolkits put child windows inside it.

#include <optional>

#include "platform/terminal_keys.h"

struct _XDisplay;

namespace pendra {

using XWindowId = unsigned long;

// An application window and its WM_CLASS, read once when the window was found.
struct ApplicationWindow {
  XWindowId id;
  WindowClass window_class;
};

// The application window that holds the keyboard focus (or, while the focus follows the pointer, the
// one under the pointer); none when no application has it.
std::optional<ApplicationWindow> focused_application_window(_XDisplay* display);

// The application window that this window is, or lies in; none for a window outside every application
// window (the root, a frame without a client) or one that no longer exists.
std::optional<ApplicationWindow> application_window_of(_XDisplay* display, XWindowId window);

// The window's WM_CLASS; none when it has none or no longer exists.
std::optional<WindowClass> window_class_of(_XDisplay* display, XWindowId window);

}  // namespace pendra
