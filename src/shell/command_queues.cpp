/*
 * Runs jobs on one thread per queue name, each queue's jobs in the order they were posted. Under
 * the mutex, post makes the Worker and its thread the first time a name is seen, then pushes the
 * job. The destructor ends and joins every worker.
 */
#include "shell/command_queues.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "core/blocking_queue.h"

namespace pendra {

struct CommandQueues::Worker {
  BlockingQueue<std::function<void()>> jobs;  // an empty job ends the thread
  std::thread thread;

  void run() {
    while (auto job = jobs.pop()) job();
  }
};

CommandQueues::CommandQueues() = default;

CommandQueues::~CommandQueues() {
  for (auto& [name, worker] : workers_) worker->jobs.push(nullptr);
  for (auto& [name, worker] : workers_) worker->thread.join();
}

Status CommandQueues::post(std::string_view queue, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  auto found = workers_.find(queue);
  if (found == workers_.end()) {
    auto worker = std::make_unique<Worker>();
    try {
      // The thread gets the raw Worker pointer, and the Worker object stays put when its
      // unique_ptr moves into the map.
      worker->thread = std::thread([raw = worker.get()] { raw->run(); });
    } catch (const std::system_error& error) {
      return fail(fmt::format("Cannot start a thread for the command: {}", error.what()));
    }
    found = workers_.emplace(std::string(queue), std::move(worker)).first;
  }
  found->second->jobs.push(std::move(job));
  return done();
}

}  // namespace pendra
