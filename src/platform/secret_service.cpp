// Placeholder until the layer lands.
#include "platform/desktop.h"

namespace pendra {

std::unique_ptr<SecretStore> make_desktop_secret_store() { return nullptr; }

}  // namespace pendra
