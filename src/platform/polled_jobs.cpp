/*
 * Lets any thread hand jobs to the thread that polls fd(): post queues the job under the mutex and
 * then adds one to the eventfd counter, and run_posted zeroes that counter with one read and runs
 * the whole queue.
 */
#include "platform/polled_jobs.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pendra {

Result<std::unique_ptr<PolledJobs>> PolledJobs::create() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  return std::unique_ptr<PolledJobs>(new PolledJobs(fd));
}

PolledJobs::~PolledJobs() {
  close(fd_);
}

void PolledJobs::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  const std::uint64_t one = 1;
  // Only a full counter can refuse the write, and then the descriptor is readable already.
  [[maybe_unused]] auto written = write(fd_, &one, sizeof one);
}

void PolledJobs::run_posted() {
  std::uint64_t count = 0;
  [[maybe_unused]] auto read_back = read(fd_, &count, sizeof count);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so the jobs run without the lock held; a job that posts again lands in the next
    // batch.
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job();
}

}  // namespace pendra
