#pragma once
// How the application that has the focus copies and pastes, told by the class of its window (WM_CLASS).
// In a terminal emulator Ctrl+C interrupts the running job and Ctrl+V inserts the next character
// literally, so neither is ever sent there.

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

// Either part of the class is matched, without letter case.
CopyPasteKeys copy_paste_keys_for(const WindowClass& window_class);

}  // namespace pendra
