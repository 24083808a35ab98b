#pragma once
// The URL-opening facility: hands an address to the desktop's default handler for its scheme.

#include <functional>
#include <string_view>

#include "core/result.h"

namespace pendra {

// Main thread. `on_result` is told whether the handler could be started.
void open_url(std::string_view url, std::function<void(Status)> on_result);

}  // namespace pendra
