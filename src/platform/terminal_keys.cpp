#include "platform/terminal_keys.h"

#include <algorithm>
#include <cctype>

namespace pendra {
namespace {

struct Terminal {
  std::string_view window_class;
  CopyPasteKeys keys;
};

// Terminal emulators by their WM_CLASS. Those built on VTE (xfce4-terminal, LXTerminal, GNOME Terminal,
// Terminator, Tilix) and Konsole, kitty, Alacritty and WezTerm copy and paste with Ctrl+Shift+C/V; XTerm,
// UXTerm, URxvt and st have no copy key (what the user selects there is PRIMARY) and paste PRIMARY with
// Shift+Insert.
constexpr Terminal TERMINALS[] = {
    {"xfce4-terminal", CopyPasteKeys::control_shift},
    {"lxterminal", CopyPasteKeys::control_shift},
    {"gnome-terminal", CopyPasteKeys::control_shift},
    {"gnome-terminal-server", CopyPasteKeys::control_shift},
    {"terminator", CopyPasteKeys::control_shift},
    {"tilix", CopyPasteKeys::control_shift},
    {"konsole", CopyPasteKeys::control_shift},
    {"kitty", CopyPasteKeys::control_shift},
    {"alacritty", CopyPasteKeys::control_shift},
    {"org.wezfurlong.wezterm", CopyPasteKeys::control_shift},
    {"xterm", CopyPasteKeys::primary},
    {"uxterm", CopyPasteKeys::primary},
    {"urxvt", CopyPasteKeys::primary},
    {"st", CopyPasteKeys::primary},
    {"st-256color", CopyPasteKeys::primary},  // Debian's stterm: both parts are the terminal type
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

CopyPasteKeys copy_paste_keys_for(const WindowClass& window_class, bool holds_pseudo_terminal) {
  for (const Terminal& terminal : TERMINALS) {
    if (same_ignoring_case(terminal.window_class, window_class.instance) ||
        same_ignoring_case(terminal.window_class, window_class.name)) {
      return terminal.keys;
    }
  }
  return holds_pseudo_terminal ? CopyPasteKeys::primary : CopyPasteKeys::control;
}

}  // namespace pendra
