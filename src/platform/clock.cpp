/*
 * Serves the Clock interface from the standard steady and system clocks and a real thread sleep.
 */
#include "platform/clock.h"

#include <thread>

namespace pendra {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& real_clock() {
  // One instance for the process, built on the first call; later calls return the same object.
  static RealClock clock;
  return clock;
}

}  // namespace pendra
