// Placeholder until the layer lands.
#include "platform/desktop.h"

namespace pendra {

std::unique_ptr<HotkeyFacility> make_desktop_hotkeys() {
  return nullptr;
}

}  // namespace pendra
