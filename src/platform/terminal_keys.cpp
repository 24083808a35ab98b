#include "platform/terminal_keys.h"

#include <algorithm>
#include <cctype>

namespace pendra {
namespace {

struct Program {
  std::string_view window_class;
  ProgramRoad road;
};

// Terminals with keys of their own for copy and paste.
constexpr ProgramRoad OWN_KEYS{CopyRoad::control_shift, PasteRoad::control_shift, true};
// Terminals without a copy key: what the user selects there is PRIMARY, and Shift+Insert pastes PRIMARY.
constexpr ProgramRoad PRIMARY_KEYS{CopyRoad::primary, PasteRoad::shift_insert, true};

// Programs by their WM_CLASS, each entry tried with the program itself.
constexpr Program PROGRAMS[] = {
    // VTE (xfce4-terminal, LXTerminal, GNOME Terminal, Terminator, Tilix, MATE Terminal, Sakura), Konsole,
    // kitty, Alacritty, WezTerm, QTerminal and cool-retro-term (whose Shift+Insert reaches the job as an
    // escape sequence).
    {"xfce4-terminal", OWN_KEYS},
    {"lxterminal", OWN_KEYS},
    {"gnome-terminal", OWN_KEYS},
    {"gnome-terminal-server", OWN_KEYS},
    {"terminator", OWN_KEYS},
    {"tilix", OWN_KEYS},
    {"mate-terminal", OWN_KEYS},
    {"sakura", OWN_KEYS},
    {"konsole", OWN_KEYS},
    {"kitty", OWN_KEYS},
    {"alacritty", OWN_KEYS},
    {"org.wezfurlong.wezterm", OWN_KEYS},
    {"qterminal", OWN_KEYS},
    {"cool-retro-term", OWN_KEYS},
    // XTerm and its kin, st, Eterm, mlterm, zutty, and Terminology, whose Ctrl+Shift+C with nothing selected
    // reaches the job as Ctrl+C.
    {"xterm", PRIMARY_KEYS},
    {"uxterm", PRIMARY_KEYS},
    {"urxvt", PRIMARY_KEYS},
    {"st", PRIMARY_KEYS},
    {"st-256color", PRIMARY_KEYS},  // Debian's stterm: both parts are the terminal type
    {"eterm", PRIMARY_KEYS},
    {"mlterm", PRIMARY_KEYS},
    {"zutty", PRIMARY_KEYS},
    {"terminology", PRIMARY_KEYS},  // its instance is "main"
    // Editors that may hold a terminal of their own. Emacs sets PRIMARY from an active region and binds
    // Ctrl+C as a prefix; BackSpace deletes the region and Shift+Insert yanks the clipboard in its place.
    // gvim sets PRIMARY from a Visual selection, and its Shift+Insert in Visual mode may move into a terminal
    // window. Geany and Kate paste the clipboard over the selection with Shift+Insert, in the editor as in
    // their terminal panels.
    {"emacs", {CopyRoad::primary, PasteRoad::delete_then_insert, false}},
    {"gvim", {CopyRoad::primary, PasteRoad::none, false}},
    {"geany", {CopyRoad::primary, PasteRoad::shift_insert, false}},
    {"kate", {CopyRoad::primary, PasteRoad::shift_insert, false}},
};

constexpr ProgramRoad ORDINARY{CopyRoad::control, PasteRoad::control, false};
// A program we do not know that holds a pseudo-terminal: Ctrl+C could reach a job, and no paste key is
// known to do there what a paste should.
constexpr ProgramRoad UNKNOWN_WITH_TERMINAL{CopyRoad::primary, PasteRoad::none, true};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

ProgramRoad road_for(const WindowClass& window_class, bool holds_pseudo_terminal) {
  for (const Program& program : PROGRAMS) {
    if (same_ignoring_case(program.window_class, window_class.instance) ||
        same_ignoring_case(program.window_class, window_class.name)) {
      return program.road;
    }
  }
  return holds_pseudo_terminal ? UNKNOWN_WITH_TERMINAL : ORDINARY;
}

}  // namespace pendra
