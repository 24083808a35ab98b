/*
 * Checks the latency history kept by record_latency, which holds at most 200 samples and drops the
 * oldest first. It also checks the idle, zeroed state of a fresh AppState, which keeps its given
 * API keys and has no hotkey manager.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/app_state.h"

namespace pendra {
namespace {

TEST(RecordLatency, KeepsTheNewest200OldestFirst) {
  std::vector<std::uint64_t> samples;
  for (std::uint64_t i = 1; i <= 200; ++i) record_latency(samples, i);
  EXPECT_EQ(samples.size(), 200u);
  EXPECT_EQ(samples.front(), 1u);

  // The 201st sample pushes out the first, so the buffer becomes 2 through 201 in order.
  record_latency(samples, 201);
  ASSERT_EQ(samples.size(), 200u);
  EXPECT_EQ(samples.front(), 2u);
  EXPECT_EQ(samples.back(), 201u);
  std::vector<std::uint64_t> expected(200);
  std::iota(expected.begin(), expected.end(), 2);
  EXPECT_EQ(samples, expected);
}

TEST(AppState, StartsIdleWithZeroCounters) {
  AppState state(AppConfig{}, {{"openai", "k"}}, nullptr);
  EXPECT_FALSE(state.is_processing.load());
  auto metrics = state.metrics.lock();
  EXPECT_EQ(metrics->hotkey_triggers + metrics->registered_hotkeys + metrics->rewrite_failures, 0u);
  EXPECT_TRUE(metrics->latency_samples_ms.empty());
  EXPECT_EQ(state.api_keys.lock()->at("openai"), "k");
  EXPECT_EQ(*state.hotkey_manager.lock(), nullptr);
}

}  // namespace
}  // namespace pendra
