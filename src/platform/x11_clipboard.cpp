// Placeholder until the layer lands.
#include "platform/desktop.h"

namespace pendra {

std::unique_ptr<Clipboard> make_desktop_clipboard() { return nullptr; }

}  // namespace pendra
