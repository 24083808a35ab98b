#pragma once
// GTK is used from the main thread only: other threads hand their work to the main loop.

#include <functional>

namespace pendra {

// Records the calling thread as the main thread (the shell does this once, when it is built).
void mark_main_thread();
bool on_main_thread();
// On the main thread runs the task at once; from any other thread posts it to the main loop and
// returns without waiting.
void run_on_main(std::function<void()> task);

}  // namespace pendra
