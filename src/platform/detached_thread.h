#pragma once
// Threads that run on their own until the process ends (nobody joins them).

#include <functional>

#include "core/result.h"

namespace pendra {

// Starts the task on a new detached thread with the default stack size; fails when no thread can be
// started.
Status start_detached_thread(std::function<void()> task);

}  // namespace pendra
