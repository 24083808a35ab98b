#pragma once
// What a test sees of the X server, as another client of it: the program's settings window, its tray
// icon and menu, a hotkey another application holds, and screenshots kept as test artefacts.

#include <optional>
#include <string>
#include <utility>

struct _XDisplay;

namespace pendra::test {

class Screen {
 public:
  Screen();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool settings_window_visible();
  // A popup of the program's own on the screen: the tray menu.
  bool menu_open();
  // Asks the settings window to close, as its close button does.
  void request_close();
  // The centre of the icon the tray host (trayer's panel) has embedded, once it has its size.
  std::optional<std::pair<int, int>> tray_icon_centre();
  // Grabs the key with exactly these modifiers on the root window, as another application holding a
  // hotkey does; the grab lasts as long as this Screen.
  void hold_key(int keycode, unsigned modifiers);

 private:
  _XDisplay* display_;
};

// Right click on the tray icon, then the menu's item at this place (1 "Configure...", 2 "Quit").
void choose_in_tray_menu(Screen& screen, int item);

// The whole screen as a PNG under the build directory's artefacts/<suite>/<name>.png, for a person to
// look at after the run; the test fails when it cannot be taken.
void save_screenshot(const std::string& suite, const std::string& name);

}  // namespace pendra::test
