#pragma once
// A clipboard owner that hands its text over the way a slow program hands a large one: in INCR chunks, one
// every `pause`, so that a read of it takes chunks × pause while the transfer keeps moving. It owns
// CLIPBOARD from its construction, on a display connection and thread of its own, and serves every
// UTF8_STRING request anew (a reader that gave up leaves its transfer behind).

#include <atomic>
#include <chrono>
#include <string>

#include "support/x_client_thread.h"

namespace pendra::test {

class IncrOwner {
 public:
  IncrOwner(std::string text, std::size_t chunks, std::chrono::milliseconds pause);
  ~IncrOwner();
  IncrOwner(const IncrOwner&) = delete;
  IncrOwner& operator=(const IncrOwner&) = delete;

  // How many transfers it has sent to their end.
  int finished() const { return finished_.load(); }

 private:
  void serve();

  std::string text_;
  std::size_t chunk_size_;
  std::chrono::milliseconds pause_;
  std::atomic<int> finished_{0};
  XClientThread x_;
};

}  // namespace pendra::test
