#pragma once
// The figures "get_diagnostics" answers.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/app_state.h"

namespace pendra {

// The sample at round(p * (n - 1)) (halves away from zero) of ascending samples; none when empty.
std::optional<std::uint64_t> percentile(const std::vector<std::uint64_t>& ascending, double p);

nlohmann::ordered_json diagnostics_payload(AppState& state);

}  // namespace pendra
