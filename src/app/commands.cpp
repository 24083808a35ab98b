// Placeholder until the command surface lands.
#include "app/commands.h"

namespace pendra {

CommandAnswer invoke_handler(const AppHandle&, std::string_view, const nlohmann::json&) { return std::nullopt; }

}  // namespace pendra
