#pragma once
// GTK is used from the main thread only: work for it, from any thread, goes to the main loop through here.

#include <functional>
#include <memory>

#include "platform/posted_answer.h"

namespace pendra {

// Records the calling thread as the main thread (the shell does this once, when it is built).
void mark_main_thread();
bool on_main_thread();

// Posts the task to the main loop and returns at once, from any thread, the main thread too: the task never
// runs inside this call but on a later turn of the loop, and the tasks posted from one thread run in the
// order they were posted. A task posted before the loop runs waits for it; one still waiting when the
// program ends never runs.
void run_on_main(std::function<void()> task);

// Posts work whose answer the caller awaits for a bounded time (`PostedAnswer::await`): the loop begins it
// only if its caller still waits, so work given up on never runs later.
template <class T>
PostedAnswerPtr<T> ask_main(std::function<void(PostedAnswerPtr<T>)> start) {
  auto answer = std::make_shared<PostedAnswer<T>>();
  run_on_main([start = std::move(start), answer] {
    if (answer->begin()) start(answer);
  });
  return answer;
}

}  // namespace pendra
