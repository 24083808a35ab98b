/*
 * Opens its own connection to the X server and finds the program's windows by walking the window
 * tree from the root: the settings window by its title, the tray menu as a viewable
 * override-redirect window whose WM_CLASS class is "Pendra", and the tray icon as a child of
 * trayer's panel. A Screen keeps its display open until it is destroyed, so key grabs made through
 * it last that long. The free functions drive the pointer and keys with xdotool and take
 * screenshots with the import command.
 */
#include "support/screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "support/waiting.h"

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pendra::test {
namespace {

// The direct children of the window, empty when XQueryTree fails; Xlib's list is copied and then
// freed, so the vector is the only copy.
std::vector<Window> children(Display* display, Window parent) {
  Window root = 0;
  Window up = 0;
  Window* list = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, parent, &root, &up, &list, &count)) found.assign(list, list + count);
  if (list != nullptr) XFree(list);
  return found;
}

// Depth-first search with an explicit stack, starting at the root; it returns the first window the
// predicate accepts, and among siblings the last in XQueryTree's list is tried first.
std::optional<Window> find(Display* display, const std::function<bool(Window)>& wanted) {
  std::vector<Window> pending{DefaultRootWindow(display)};
  while (!pending.empty()) {
    Window window = pending.back();
    pending.pop_back();
    if (wanted(window)) return window;
    for (Window child : children(display, window)) pending.push_back(child);
  }
  return std::nullopt;
}

std::string name_of(Display* display, Window window) {
  char* name = nullptr;
  std::string text;
  // A window without WM_NAME leaves name null and counts as unnamed.
  if (XFetchName(display, window, &name) && name != nullptr) text = name;
  if (name != nullptr) XFree(name);
  return text;
}

// Instance and class of the window's WM_CLASS.
std::pair<std::string, std::string> hint_of(Display* display, Window window) {
  XClassHint hint{};
  std::pair<std::string, std::string> names;
  if (XGetClassHint(display, window, &hint)) {
    // Either part of the hint may be missing; that half of the pair then stays empty.
    names = {hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return names;
}

std::optional<Window> settings_window(Display* display) {
  return find(display, [display](Window w) { return name_of(display, w) == "Pendra Settings"; });
}

}  // namespace

Screen::Screen() : display_(XOpenDisplay(nullptr)) {}

Screen::~Screen() {
  XCloseDisplay(display_);
}

// A window that is found but not viewable, for example unmapped, counts as not visible.
bool Screen::settings_window_visible() {
  auto window = settings_window(display_);
  if (!window) return false;
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, *window, &attributes) && attributes.map_state == IsViewable;
}

bool Screen::menu_open() {
  return find(display_,
              [this](Window w) {
                XWindowAttributes attributes;
                // Popup menus are override-redirect windows that the window manager leaves alone;
                // the class test keeps other applications' popups out.
                return hint_of(display_, w).second == "Pendra" && XGetWindowAttributes(display_, w, &attributes) &&
                       attributes.override_redirect && attributes.map_state == IsViewable;
              })
      .has_value();
}

// Sends the WM_DELETE_WINDOW protocol message that a window manager sends for the close button;
// ASSERT_TRUE returns early when no settings window is found, and XSync makes sure the event has
// reached the server.
void Screen::request_close() {
  auto window = settings_window(display_);
  ASSERT_TRUE(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, *window, False, NoEventMask, &event);
  XSync(display_, False);
}

std::optional<std::pair<int, int>> Screen::tray_icon_centre() {
  auto panel = find(display_, [this](Window w) {
    const auto [instance, window_class] = hint_of(display_, w);
    return window_class == "trayer" && instance == "panel";
  });
  if (!panel) return std::nullopt;
  for (Window icon : children(display_, *panel)) {
    XWindowAttributes attributes;
    // Skips icons not yet sized by the tray host (1 pixel or less on a side) and unmapped ones;
    // the first child left over is the one used.
    if (!XGetWindowAttributes(display_, icon, &attributes) || attributes.width <= 1 || attributes.height <= 1 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // Maps the icon's midpoint to root coordinates; a 24x24 icon gives (12, 12) inside it, which
    // then becomes its place on the screen.
    XTranslateCoordinates(display_, icon, DefaultRootWindow(display_), attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);
    return std::pair{x, y};
  }
  return std::nullopt;
}

void Screen::hold_key(int keycode, unsigned modifiers) {
  // XSync makes the grab take effect on the server before the caller goes on.
  XGrabKey(display_, keycode, modifiers, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
}

void save_screenshot(const std::string& suite, const std::string& name) {
  const auto directory = std::filesystem::path(PENDRA_BINARY_DIR) / "artefacts" / suite;
  std::filesystem::create_directories(directory);
  run_command("import -window root '" + (directory / (name + ".png")).string() + "'");
}

void choose_in_tray_menu(Screen& screen, int item) {
  std::optional<std::pair<int, int>> icon;
  // Polls until the icon exists and has been sized, keeping the last position found.
  ASSERT_TRUE(eventually([&] { return (icon = screen.tray_icon_centre()).has_value(); }));
  run_command("xdotool mousemove " + std::to_string(icon->first) + " " + std::to_string(icon->second) + " click 3");
  ASSERT_TRUE(eventually([&] { return screen.menu_open(); }));
  std::string keys;
  // Sends one Down per place, then Return; item 2 gives "xdotool key Down Down Return".
  for (int i = 0; i < item; ++i) keys += " Down";
  run_command("xdotool key" + keys + " Return");
}

}  // namespace pendra::test
