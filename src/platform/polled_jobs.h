#pragma once
// Jobs that other threads hand to a thread which waits in poll(): the descriptor turns readable
// while jobs wait, and the waiting thread runs them.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/result.h"

namespace pendra {

class PolledJobs {
 public:
  static Result<std::unique_ptr<PolledJobs>> create();
  ~PolledJobs();
  PolledJobs(const PolledJobs&) = delete;
  PolledJobs& operator=(const PolledJobs&) = delete;

  // The descriptor to poll for POLLIN.
  int fd() const { return fd_; }
  // Any thread.
  void post(std::function<void()> job);
  // The polling thread: runs the jobs posted so far, in order.
  void run_posted();

 private:
  explicit PolledJobs(int fd) : fd_(fd) {}
  int fd_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace pendra
