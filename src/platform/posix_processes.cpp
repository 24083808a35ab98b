// Placeholder until the layer lands.
#include "platform/desktop.h"

namespace pendra {

std::unique_ptr<ProcessRunner> make_process_runner() { return nullptr; }

}  // namespace pendra
