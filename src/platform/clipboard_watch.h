#pragma once
// Word of the clipboard's owner changing: a reader waiting for a copy to land reads as soon as it lands,
// instead of on its next poll.

#include <chrono>
#include <cstdint>

namespace pendra {

class ClipboardWatch {
 public:
  virtual ~ClipboardWatch() = default;
  // How many owner changes have been seen so far. A reader takes the count before it reads, so that a
  // change while the read is under way still ends the following wait.
  virtual std::uint64_t changes() = 0;
  // Returns once the count has moved past `seen`, or when the limit has passed, whichever is first.
  virtual void wait_for_change(std::uint64_t seen, std::chrono::nanoseconds limit) = 0;
};

}  // namespace pendra
