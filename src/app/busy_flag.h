#pragma once
// The busy flag's one owner: taken by the compare-exchange that accepts a press, handed on to the rewrite
// task, and given back when its holder ends, whichever road it ends by (an early return, an exception, a
// task that never runs).

#include <atomic>
#include <optional>
#include <utility>

namespace pendra {

class BusyFlagHold {
 public:
  // Sets the flag from false to true; nullopt when a request is already under way.
  static std::optional<BusyFlagHold> take(std::atomic<bool>& flag) {
    bool idle = false;
    if (!flag.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return std::nullopt;
    return BusyFlagHold(flag);
  }

  BusyFlagHold(BusyFlagHold&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  BusyFlagHold& operator=(BusyFlagHold&&) = delete;
  ~BusyFlagHold() { release(); }

  // Clears the flag now (a road that ends before its notice); the hold then owns nothing.
  void release() {
    if (flag_ != nullptr) std::exchange(flag_, nullptr)->store(false, std::memory_order_release);
  }

 private:
  explicit BusyFlagHold(std::atomic<bool>& flag) : flag_(&flag) {}
  std::atomic<bool>* flag_;
};

}  // namespace pendra
