/*
 * Keeps the latency samples bounded to the newest MAX_LATENCY_SAMPLES.
 */
#include "app/app_state.h"

namespace pendra {

void record_latency(std::vector<std::uint64_t>& samples, std::uint64_t sample_ms) {
  samples.push_back(sample_ms);
  if (samples.size() > MAX_LATENCY_SAMPLES) {
    // Example: at 201 samples, only the oldest is erased.
    samples.erase(samples.begin(), samples.end() - MAX_LATENCY_SAMPLES);
  }
}

}  // namespace pendra
