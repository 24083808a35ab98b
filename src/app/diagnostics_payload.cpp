/*
 * Reads whether a hotkey registrar is stored, the number of configured actions and a copy of the
 * metrics, each under its own lock, and turns the latency samples into a mean and two nearest-rank
 * percentiles. Each latency figure becomes JSON null when there are no samples.
 */
#include "app/diagnostics_payload.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pendra {
namespace {

__extension__ using Wide = unsigned __int128;

nlohmann::ordered_json or_null(const std::optional<std::uint64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Nearest rank by index: with 200 samples, p = 0.95 gives round(0.95 * 199) = round(189.05) = 189,
// and p = 0.5 gives round(99.5) = 100. The index check turns a p above 1 into none.
std::optional<std::uint64_t> percentile(const std::vector<std::uint64_t>& ascending, double p) {
  if (ascending.empty()) return std::nullopt;
  const double position = std::round(p * static_cast<double>(ascending.size() - 1));
  const auto index = static_cast<std::size_t>(position);
  if (index >= ascending.size()) return std::nullopt;
  return ascending[index];
}

nlohmann::ordered_json diagnostics_payload(AppState& state) {
  // A registrar counts as ready once setup or a save has stored one in the slot.
  const bool ready = *state.hotkey_manager.lock() != nullptr;
  const std::size_t configured = state.config.lock()->actions.size();

  Metrics counters;
  std::optional<std::uint64_t> mean, p50, p95;
  {
    auto metrics = state.metrics.lock();
    // The samples are copied, so the stored vector keeps its own order; percentile needs them
    // ascending.
    std::vector<std::uint64_t> sorted = metrics->latency_samples_ms;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
      // Summed in 128 bits: 200 samples of any 64-bit size cannot overflow it.
      const Wide sum = std::accumulate(sorted.begin(), sorted.end(), Wide{0});
      // Integer division truncates: samples of 1 and 2 ms give a mean of 1.
      mean = static_cast<std::uint64_t>(sum / sorted.size());
    }
    p50 = percentile(sorted, 0.5);
    p95 = percentile(sorted, 0.95);
    // The counters are copied under the same lock as the samples, so all the figures come from one
    // moment.
    counters = *metrics;
  }
  return {
      {"hotkey_manager_ready", ready},
      {"configured_actions", configured},
      {"registered_hotkeys", counters.registered_hotkeys},
      {"hotkey_triggers", counters.hotkey_triggers},
      {"no_selection_errors", counters.no_selection_errors},
      {"rewrite_successes", counters.rewrite_successes},
      {"rewrite_failures", counters.rewrite_failures},
      {"timeout_failures", counters.timeout_failures},
      {"avg_latency_ms", or_null(mean)},
      {"p50_latency_ms", or_null(p50)},
      {"p95_latency_ms", or_null(p95)},
  };
}

}  // namespace pendra
