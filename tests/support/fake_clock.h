/*
 * Implements Clock with its time kept in memory behind one mutex. sleep_for moves both the steady
 * and the wall time forward and records each duration. set_wall and advance let a test move one of
 * the two alone.
 */
#pragma once
// A clock whose sleeps only move its own time forward, so fixed pauses cost nothing in unit tests.

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace pendra::test {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    steady_ += duration;
    // The system clock's duration type may be coarser than nanoseconds, in which case the cast
    // truncates.
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    sleeps_.push_back(duration);
  }

  void set_wall(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    steady_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  // Both times start at fixed non-zero points, so results are the same on every run.
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1)};
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1'750'000'000)};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace pendra::test
