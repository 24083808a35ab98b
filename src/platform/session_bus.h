#pragma once
// Word of the session bus going away (the session ended, or its bus daemon died). GLib would otherwise
// stop the process with a bare SIGTERM; the program says so instead, once, and takes its own road out.

#include <functional>

namespace pendra {

// Main thread: `lost` runs there once, when the connection that notices and keys use closes. Nothing
// waits for the bus: where there is none, nothing is watched.
void watch_session_bus(std::function<void()> lost);

}  // namespace pendra
