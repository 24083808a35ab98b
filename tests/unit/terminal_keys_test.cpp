// Which keys copy and paste in the focused application, by its window's class.
#include <gtest/gtest.h>

#include "platform/terminal_keys.h"

namespace pendra {
namespace {

TEST(TerminalKeys, TerminalsGetTheirOwnKeysAndEverythingElseControl) {
  struct Case {
    WindowClass window_class;
    CopyPasteKeys keys;
  };
  const Case cases[] = {
      {{"xterm", "XTerm"}, CopyPasteKeys::primary},
      {{"uxterm", "UXTerm"}, CopyPasteKeys::primary},
      {{"urxvt", "URxvt"}, CopyPasteKeys::primary},
      {{"st-256color", "St"}, CopyPasteKeys::primary},
      {{"work", "XTerm"}, CopyPasteKeys::primary},  // `xterm -name work`: the class still tells
      {{"lxterminal", "Lxterminal"}, CopyPasteKeys::control_shift},
      {{"xfce4-terminal", "Xfce4-terminal"}, CopyPasteKeys::control_shift},
      {{"gnome-terminal-server", "Gnome-terminal"}, CopyPasteKeys::control_shift},
      {{"konsole", "konsole"}, CopyPasteKeys::control_shift},
      {{"kitty", "kitty"}, CopyPasteKeys::control_shift},
      {{"Alacritty", "Alacritty"}, CopyPasteKeys::control_shift},
      {{"terminator", "Terminator"}, CopyPasteKeys::control_shift},
      {{"tilix", "Tilix"}, CopyPasteKeys::control_shift},
      {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, CopyPasteKeys::control_shift},
      {{"Navigator", "firefox-esr"}, CopyPasteKeys::control},
      {{"gedit", "Gedit"}, CopyPasteKeys::control},
      {{"xterminal", "Xterminal"}, CopyPasteKeys::control},  // a whole name, not a part of one
      {{"", ""}, CopyPasteKeys::control},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy_paste_keys_for(c.window_class), c.keys) << c.window_class.instance << " " << c.window_class.name;
  }
}

}  // namespace
}  // namespace pendra
