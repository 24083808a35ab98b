// Placeholder until the layer lands.
#include "platform/desktop.h"

namespace pendra {

std::unique_ptr<KeystrokeSender> make_desktop_keystrokes(ProcessRunner&) { return nullptr; }

}  // namespace pendra
