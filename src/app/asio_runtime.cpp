// Placeholder until the layer lands.
#include "platform/desktop.h"

namespace pendra {

std::unique_ptr<RuntimeFactory> make_runtime_factory() { return nullptr; }

}  // namespace pendra
