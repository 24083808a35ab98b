// with-session: --tray
// The whole program on a first run, under Xvfb with a tray host and a notification service: the
// settings window, the hotkeys, the welcome notice, a hotkey press, closing the window, the tray icon
// and "Quit".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"
#include "support/waiting.h"

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace pendra {
namespace {

using test::eventually;
using test::run_command;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the test sees of the X server: the program's settings window and its icon in the tray.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() { XCloseDisplay(display_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool settings_window_visible() {
    auto window = find([this](Window w) { return name_of(w) == "Pendra Settings"; });
    if (!window) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, *window, &attributes) && attributes.map_state == IsViewable;
  }

  // A popup of the program's own on the screen: the tray menu.
  bool menu_open() {
    return find([this](Window w) {
             XWindowAttributes attributes;
             return class_of(w) == "Pendra" && XGetWindowAttributes(display_, w, &attributes) &&
                    attributes.override_redirect && attributes.map_state == IsViewable;
           })
        .has_value();
  }

  // Asks the settings window to close, as its close button does.
  void request_close() {
    auto window = find([this](Window w) { return name_of(w) == "Pendra Settings"; });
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

  // The centre of the icon the tray host (trayer's panel) has embedded, once it has its size.
  std::optional<std::pair<int, int>> tray_icon_centre() {
    auto panel = find([this](Window w) { return class_of(w) == "trayer" && instance_of(w) == "panel"; });
    if (!panel) return std::nullopt;
    for (Window icon : children(*panel)) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, icon, &attributes) || attributes.width <= 1 || attributes.height <= 1 ||
          attributes.map_state != IsViewable) {
        continue;
      }
      int x = 0;
      int y = 0;
      Window child = 0;
      XTranslateCoordinates(display_, icon, DefaultRootWindow(display_), attributes.width / 2, attributes.height / 2,
                            &x, &y, &child);
      return std::pair{x, y};
    }
    return std::nullopt;
  }

 private:
  std::vector<Window> children(Window parent) {
    Window root = 0;
    Window up = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(display_, parent, &root, &up, &list, &count)) found.assign(list, list + count);
    if (list != nullptr) XFree(list);
    return found;
  }

  std::optional<Window> find(const std::function<bool(Window)>& wanted) {
    std::vector<Window> pending{DefaultRootWindow(display_)};
    while (!pending.empty()) {
      Window window = pending.back();
      pending.pop_back();
      if (wanted(window)) return window;
      for (Window child : children(window)) pending.push_back(child);
    }
    return std::nullopt;
  }

  std::string name_of(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display_, window, &name) && name != nullptr) text = name;
    if (name != nullptr) XFree(name);
    return text;
  }

  std::pair<std::string, std::string> hint_of(Window window) {
    XClassHint hint{};
    std::pair<std::string, std::string> names;
    if (XGetClassHint(display_, window, &hint)) {
      names = {hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : ""};
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return names;
  }
  std::string instance_of(Window window) { return hint_of(window).first; }
  std::string class_of(Window window) { return hint_of(window).second; }

  Display* display_;
};

TEST(Startup, FirstRunShowsTheWindowRegistersTheHotkeysAndQuitsFromTheTray) {
  const std::filesystem::path output = std::filesystem::path(std::getenv("PENDRA_TEST_SESSION_DIR")) / "pendra.out";
  test::ChildProcess program("/bin/sh", {"-c", "exec \"$0\" >\"$1\"", PENDRA_PROGRAM, output.string()});
  auto printed = [&output] { return std::filesystem::exists(output) ? test::read_file(output) : std::string(); };
  Screen screen;

  // The hook has run to its end: the receiver thread has started.
  ASSERT_TRUE(eventually([&] {
    return printed().find("DEBUG: Starting Hotkey Receiver Loop...") != std::string::npos;
  })) << printed()
      << program.error_output();
  std::vector<std::string> registered;
  for (const auto& line : lines_of(printed())) {
    if (line.starts_with("DEBUG: Registered")) registered.push_back(line);
  }
  EXPECT_THAT(registered,
              ElementsAre("DEBUG: Registered Option+P", "DEBUG: Registered Option+F", "DEBUG: Registered Option+G",
                          "DEBUG: Registered Option+T", "DEBUG: Registered Option+S"));
  EXPECT_THAT(printed(), HasSubstr("DEBUG: Loaded Tray Icon (Source: icon.ico): 256x256\n"));
  EXPECT_THAT(printed(), HasSubstr("DEBUG: New user detected. Showing onboarding window.\n"));

  // A first run shows the settings window; the welcome notice reaches the notification service.
  EXPECT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  EXPECT_TRUE(eventually([] {
    return test::read_file(std::getenv("PENDRA_TEST_NOTIFY_LOG"))
               .find(
                   "\"Pendra is Running\" \"Select text and press Option+P to polish it.\nClick the tray icon to "
                   "configure.\"") != std::string::npos;
  }));

  // A system-wide hotkey reaches the receiver thread (Option+P, sent by its key's place), whose capture
  // finds nothing selected.
  run_command("xdotool key alt+33");
  EXPECT_TRUE(eventually([&] { return printed().find("DEBUG: Clipboard content length: 0\n") != std::string::npos; }))
      << printed();
  EXPECT_THAT(printed(), HasSubstr("DEBUG: Received Hotkey Event: HotKeyEvent { id: 65570, state: Pressed }\n"));

  // Closing the window only hides it.
  screen.request_close();
  EXPECT_TRUE(eventually([&] { return !screen.settings_window_visible(); }));

  // A left click on the tray icon shows it again and opens the menu, whose second item is "Quit".
  std::optional<std::pair<int, int>> icon;
  ASSERT_TRUE(eventually([&] { return (icon = screen.tray_icon_centre()).has_value(); }));
  run_command("xdotool mousemove " + std::to_string(icon->first) + " " + std::to_string(icon->second) + " click 1");
  EXPECT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  ASSERT_TRUE(eventually([&] { return screen.menu_open(); }));
  run_command("xdotool key Down Down Return");

  auto status = program.wait(test::patience);
  ASSERT_TRUE(status) << program.error_output();
  EXPECT_EQ(*status, 0) << program.error_output();
}

}  // namespace
}  // namespace pendra
