// Which keys copy and paste in the focused application, by its window's class and whether its client
// holds a pseudo-terminal.
#include <gtest/gtest.h>

#include "platform/terminal_keys.h"

namespace pendra {
namespace {

TEST(TerminalKeys, TerminalsGetTheirOwnKeysAndEverythingElseControl) {
  struct Case {
    WindowClass window_class;
    CopyPasteKeys keys;
    bool holds_pseudo_terminal = false;
  };
  const Case cases[] = {
      {{"xterm", "XTerm"}, CopyPasteKeys::primary},
      {{"uxterm", "UXTerm"}, CopyPasteKeys::primary},
      {{"urxvt", "URxvt"}, CopyPasteKeys::primary},
      {{"st-256color", "St"}, CopyPasteKeys::primary},
      {{"st-256color", "st-256color"}, CopyPasteKeys::primary},  // Debian's stterm
      {{"work", "XTerm"}, CopyPasteKeys::primary},               // `xterm -name work`: the class still tells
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
      // Terminals outside the table, known by their pseudo-terminal; the table's keys still win.
      {{"mate-terminal", "Mate-terminal"}, CopyPasteKeys::primary, true},
      {{"sakura", "Sakura"}, CopyPasteKeys::primary, true},
      {{"main", "terminology"}, CopyPasteKeys::primary, true},
      {{"lxterminal", "Lxterminal"}, CopyPasteKeys::control_shift, true},
      {{"xterm", "XTerm"}, CopyPasteKeys::primary, true},
      {{"mate-terminal", "Mate-terminal"}, CopyPasteKeys::control},  // its process could not be read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy_paste_keys_for(c.window_class, c.holds_pseudo_terminal), c.keys)
        << c.window_class.instance << " " << c.window_class.name << " " << c.holds_pseudo_terminal;
  }
}

}  // namespace
}  // namespace pendra
