// The asio runtime: spawned tasks run at once on worker threads, several at a time.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "platform/desktop.h"

namespace pendra {
namespace {

TEST(AsioRuntime, RunsTasksOnSeveralWorkersAtOnce) {
  auto runtime = make_runtime_factory()->create();
  ASSERT_TRUE(runtime) << runtime.error();
  // Each task waits for the other: both finish only when two workers run them at the same time.
  std::latch both_running(2);
  std::promise<std::thread::id> first;
  std::promise<std::thread::id> second;
  for (auto* done : {&first, &second}) {
    runtime.value()->spawn([&both_running, done] {
      both_running.arrive_and_wait();
      done->set_value(std::this_thread::get_id());
    });
  }
  const auto first_thread = first.get_future().get();
  const auto second_thread = second.get_future().get();
  EXPECT_NE(first_thread, second_thread);
  EXPECT_NE(first_thread, std::this_thread::get_id());
}

TEST(AsioRuntime, ATaskThatThrowsLeavesTheRuntimeWorking) {
  auto runtime = make_runtime_factory()->create();
  ASSERT_TRUE(runtime);
  runtime.value()->spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  runtime.value()->spawn([&ran] { ran.set_value(); });
  ran.get_future().wait();
}

}  // namespace
}  // namespace pendra
