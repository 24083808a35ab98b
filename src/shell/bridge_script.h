#pragma once

#include <string_view>

namespace pendra {

// The page-side bridge (bridge.js), embedded at build time.
std::string_view bridge_script();

}  // namespace pendra
