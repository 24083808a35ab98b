#pragma once
// How the application that has the focus copies and pastes, told by the class of its window (WM_CLASS)
// and by what its client process is. In a terminal emulator Ctrl+C interrupts the running job and Ctrl+V
// inserts the next character literally, so neither is ever sent there; in an editor that holds a terminal
// of its own the keys do what that editor binds them to. Keys go only where their effect is known.

#include <string>
#include <string_view>

namespace pendra {

// The two parts of a window's WM_CLASS, e.g. "xterm" and "XTerm".
struct WindowClass {
  std::string instance;
  std::string name;
};

// How the selection is copied.
enum class CopyRoad {
  control,        // Ctrl+C
  control_shift,  // Ctrl+Shift+C: a terminal's own copy key
  primary,        // no key: the selection is PRIMARY, read directly
};

// How a text on the clipboard is pasted.
enum class PasteRoad {
  control,             // Ctrl+V
  control_shift,       // Ctrl+Shift+V: a terminal's own paste key
  shift_insert,        // Shift+Insert, with the text given on PRIMARY as well (what terminals paste)
  delete_then_insert,  // BackSpace deletes the active region, then Shift+Insert inserts the clipboard
  none,                // no key is known to paste there: nothing is typed
};

struct ProgramRoad {
  CopyRoad copy;
  PasteRoad paste;
  bool terminal;  // the paste lands at a prompt; elsewhere it is meant to replace the selection
};

// Either part of the class is matched against the programs we know, without letter case. Any other window
// whose client holds a pseudo-terminal's master side may be a terminal: its selection is read from PRIMARY
// and nothing is pasted. Every other window gets Ctrl+C and Ctrl+V.
ProgramRoad road_for(const WindowClass& window_class, bool holds_pseudo_terminal = false);

}  // namespace pendra
