// Work posted to the main loop: never run inside the posting call, run in order, and given up on for good
// when its caller stops waiting.
#include "platform/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace pendra {
namespace {

// Runs every task the default context holds now.
void run_posted_tasks() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainLoop, PostFromTheMainThreadRunsAfterTheCallerReturnsInOrder) {
  mark_main_thread();
  std::vector<int> ran;
  run_on_main([&ran] { ran.push_back(1); });
  run_on_main([&ran] {
    ran.push_back(2);
    run_on_main([&ran] { ran.push_back(4); });  // posted from a task: after those already waiting
  });
  run_on_main([&ran] { ran.push_back(3); });
  EXPECT_TRUE(ran.empty());
  run_posted_tasks();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainLoop, AskedWorkWhoseLoopIsStuckEndsWithNoAnswerAndNeverRuns) {
  bool started = false;
  std::optional<int> answer = 0;
  // The loop (this thread's) does not turn while the caller waits.
  std::thread caller([&] {
    auto pending = ask_main<int>([&started](PostedAnswerPtr<int> asked) {
      started = true;
      asked->give(7);
    });
    answer = pending->await(std::chrono::milliseconds(50), std::chrono::milliseconds(0));
  });
  caller.join();
  EXPECT_EQ(answer, std::nullopt);
  run_posted_tasks();
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace pendra
