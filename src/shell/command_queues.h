#pragma once
// Worker threads for the page's commands whose work can block on the desktop: one per named queue, made on
// first use, each running its jobs one at a time in the order they were posted. They end with the shell,
// once the job at hand is done.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pendra {

class CommandQueues {
 public:
  CommandQueues();
  ~CommandQueues();
  CommandQueues(const CommandQueues&) = delete;
  CommandQueues& operator=(const CommandQueues&) = delete;

  // Fails only when the queue's thread cannot be started.
  Status post(std::string_view queue, std::function<void()> job);

 private:
  struct Worker;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Worker>, std::less<>> workers_;
};

}  // namespace pendra
