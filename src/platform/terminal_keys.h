#pragma once
// How the application that has the focus copies and pastes, told by the class of its window (WM_CLASS)
// and by what its client process is. In a terminal emulator Ctrl+C interrupts the running job and Ctrl+V
// inserts the next character literally, so neither is ever sent there.

#include <string>
#include <string_view>

namespace pendra {

// The two parts of a window's WM_CLASS, e.g. "xterm" and "XTerm".
struct WindowClass {
  std::string instance;
  std::string name;
};

enum class CopyPasteKeys {
  control,        // any other application: Ctrl+C and Ctrl+V
  control_shift,  // a terminal with keys of its own for copy and paste: Ctrl+Shift+C and Ctrl+Shift+V
  primary,        // a terminal without a copy key: its selection is PRIMARY, and Shift+Insert pastes PRIMARY
};

// Either part of the class is matched against the terminals we know, without letter case. Any other
// window whose client holds a pseudo-terminal's master side is a terminal all the same: it gets the
// road that needs no key of its own (PRIMARY and Shift+Insert).
CopyPasteKeys copy_paste_keys_for(const WindowClass& window_class, bool holds_pseudo_terminal = false);

}  // namespace pendra
