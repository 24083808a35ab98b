// Which road copy and paste take in the focused application, by its window's class and whether its client
// holds a pseudo-terminal.
#include <gtest/gtest.h>

#include "platform/terminal_keys.h"

namespace pendra {
namespace {

bool operator==(const ProgramRoad& a, const ProgramRoad& b) {
  return a.copy == b.copy && a.paste == b.paste && a.terminal == b.terminal;
}

TEST(ProgramRoads, EachKnownProgramHasItsRoadAndAnUnknownTerminalGetsNoKeys) {
  constexpr ProgramRoad ORDINARY{CopyRoad::control, PasteRoad::control, false};
  constexpr ProgramRoad OWN_KEYS{CopyRoad::control_shift, PasteRoad::control_shift, true};
  constexpr ProgramRoad PRIMARY{CopyRoad::primary, PasteRoad::shift_insert, true};
  constexpr ProgramRoad NO_KEYS{CopyRoad::primary, PasteRoad::none, true};
  struct Case {
    WindowClass window_class;
    ProgramRoad road;
    bool holds_pseudo_terminal = false;
  };
  const Case cases[] = {
      {{"xterm", "XTerm"}, PRIMARY},
      {{"uxterm", "UXTerm"}, PRIMARY},
      {{"urxvt", "URxvt"}, PRIMARY},
      {{"st-256color", "St"}, PRIMARY},
      {{"st-256color", "st-256color"}, PRIMARY},  // Debian's stterm
      {{"work", "XTerm"}, PRIMARY},               // `xterm -name work`: the class still tells
      {{"Eterm", "Eterm"}, PRIMARY},
      {{"mlterm", "mlterm"}, PRIMARY},
      {{"zutty", "Zutty"}, PRIMARY},
      {{"lxterminal", "Lxterminal"}, OWN_KEYS},
      {{"xfce4-terminal", "Xfce4-terminal"}, OWN_KEYS},
      {{"gnome-terminal-server", "Gnome-terminal"}, OWN_KEYS},
      {{"konsole", "konsole"}, OWN_KEYS},
      {{"kitty", "kitty"}, OWN_KEYS},
      {{"Alacritty", "Alacritty"}, OWN_KEYS},
      {{"terminator", "Terminator"}, OWN_KEYS},
      {{"tilix", "Tilix"}, OWN_KEYS},
      {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, OWN_KEYS},
      {{"mate-terminal", "Mate-terminal"}, OWN_KEYS, true},
      {{"sakura", "Sakura"}, OWN_KEYS, true},
      {{"main", "terminology"}, PRIMARY, true},
      {{"qterminal", "qterminal"}, OWN_KEYS, true},
      {{"cool-retro-term", "cool-retro-term"}, OWN_KEYS, true},
      {{"Navigator", "firefox-esr"}, ORDINARY},
      {{"gedit", "Gedit"}, ORDINARY},
      {{"xterminal", "Xterminal"}, ORDINARY},  // a whole name, not a part of one
      {{"", ""}, ORDINARY},
      // Editors, with or without a terminal inside.
      {{"emacs", "Emacs"}, {CopyRoad::primary, PasteRoad::delete_then_insert, false}, true},
      {{"emacs", "Emacs"}, {CopyRoad::primary, PasteRoad::delete_then_insert, false}},
      {{"gvim", "Gvim"}, {CopyRoad::primary, PasteRoad::none, false}, true},
      {{"geany", "Geany"}, {CopyRoad::primary, PasteRoad::shift_insert, false}, true},
      {{"kate", "kate"}, {CopyRoad::primary, PasteRoad::shift_insert, false}, true},
      // A program outside the table that holds a pseudo-terminal: never Ctrl+C, and no paste key.
      {{"gnome-builder", "Gnome-builder"}, NO_KEYS, true},
      {{"unknown-terminal", "Unknown-terminal"}, ORDINARY},  // its process could not be read
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(road_for(c.window_class, c.holds_pseudo_terminal) == c.road)
        << c.window_class.instance << " " << c.window_class.name << " " << c.holds_pseudo_terminal;
  }
}

}  // namespace
}  // namespace pendra
