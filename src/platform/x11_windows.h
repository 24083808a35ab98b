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

// The application window that holds the keyboard focus: the window manager's active window where one
// runs that names it (_NET_ACTIVE_WINDOW), else the X focus (or, while the focus follows the pointer, the
// window under the pointer); none when no application has it.
std::optional<ApplicationWindow> focused_application_window(_XDisplay* display);

// The application window that the X input focus is in (or, while the focus follows the pointer, the one
// under the pointer): where a keystroke goes now, whatever the window manager has announced.
std::optional<ApplicationWindow> input_focus_window(_XDisplay* display);

// Asks for the focus to go to an application window: through the window manager where one runs (as a
// pager would, so it is not refused as focus stealing), else directly. False when the window is gone or
// not shown.
bool request_focus(_XDisplay* display, XWindowId window);

// The application window that this window is, or lies in; none for a window outside every application
// window (the root, a frame without a client) or one that no longer exists.
std::optional<ApplicationWindow> application_window_of(_XDisplay* display, XWindowId window);

// The window's WM_CLASS; none when it has none or no longer exists.
std::optional<WindowClass> window_class_of(_XDisplay* display, XWindowId window);

// Whether two windows were created by the same X client (one connection: a GTK program's hidden
// selection window and its application window, say).
bool same_client(_XDisplay* display, XWindowId first, XWindowId second);

// The id of the process behind an application window (_NET_WM_PID, or where the window has none, what the
// X server knows of its client through the X-Resource extension), only when its client runs on this host
// (WM_CLIENT_MACHINE): another host's id names some unrelated process here.
std::optional<int> local_client_process_of(_XDisplay* display, XWindowId window);

}  // namespace pendra
