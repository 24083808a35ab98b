#pragma once
// Where a rewritten text goes back to: the window its text was copied from, and the action, whose name
// titles the notice when the text cannot be pasted there.

#include <optional>
#include <string>

#include "platform/keystrokes.h"

namespace pendra {

struct ReplySource {
  std::optional<FocusedWindow> window;  // none where the desktop cannot tell: the paste goes where the focus is
  std::string action;
};

}  // namespace pendra
