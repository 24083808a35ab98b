#pragma once
// A thread with a stack size of the caller's choosing (std::thread cannot set one).

#include <cstddef>
#include <functional>

#include "core/result.h"

namespace pendra {

// Runs the task on a new thread whose stack is `stack_bytes` and waits for it to end. Fails when the
// thread cannot be started.
Status run_on_sized_thread(std::size_t stack_bytes, std::function<void()> task);

}  // namespace pendra
