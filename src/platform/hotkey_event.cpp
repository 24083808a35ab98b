#include <fmt/format.h>

#include "platform/hotkeys.h"

namespace pendra {

std::string HotkeyEvent::describe() const {
  // Doubled braces print literal braces around the id and state.
  return fmt::format("HotKeyEvent {{ id: {}, state: {} }}", id, state == State::pressed ? "Pressed" : "Released");
}

}  // namespace pendra
