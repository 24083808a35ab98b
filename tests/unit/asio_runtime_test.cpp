// The asio runtime: spawned tasks run at once on worker threads, several at a time.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "platform/desktop.h"
#include "support/capture_stdout.h"
#include "support/waiting.h"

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
  auto first_done = first.get_future();
  auto second_done = second.get_future();
  ASSERT_EQ(first_done.wait_for(test::patience), std::future_status::ready);
  ASSERT_EQ(second_done.wait_for(test::patience), std::future_status::ready);
  const auto first_thread = first_done.get();
  const auto second_thread = second_done.get();
  EXPECT_NE(first_thread, second_thread);
  EXPECT_NE(first_thread, std::this_thread::get_id());
}

TEST(AsioRuntime, ATaskThatThrowsIsReportedAndTheRuntimeRunsTheNextTask) {
  test::CapturedStdout errors(STDERR_FILENO);
  auto runtime = make_runtime_factory()->create();
  ASSERT_TRUE(runtime) << runtime.error();
  runtime.value()->spawn([] { throw std::runtime_error("boom"); });
  // An exception that left its worker would end the process here.
  std::promise<void> ran;
  runtime.value()->spawn([&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(test::patience), std::future_status::ready);
  EXPECT_TRUE(test::eventually([&] {
    return errors.text() == "Pendra: a task on the runtime ended with an exception: boom\n";
  })) << errors.text();
}

}  // namespace
}  // namespace pendra
