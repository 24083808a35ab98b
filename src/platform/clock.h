#pragma once
// Time goes through this seam so that the fixed pauses of the hotkey road cost nothing in unit tests.

#include <chrono>

namespace pendra {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The process's real clocks.
Clock& real_clock();

}  // namespace pendra
