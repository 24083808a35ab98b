#pragma once
// Tests against real components wait for conditions, never for fixed times; and they drive the desktop
// with its own tools (xdotool, setxkbmap, ...).

#include <chrono>
#include <functional>
#include <string>

namespace pendra::test {

// How long a test waits for an event before it gives up: generous, since the machine may be busy with other
// work (a first paint of the web view alone has taken 15-18 s at a load of 19 on 8 cores). Every wait ends as
// soon as its event has come, so the bound costs nothing when all is well.
inline constexpr std::chrono::seconds patience{120};

// Polls the condition until it holds or the limit has passed; the result is what counts, not the time.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = patience);

// The same on the thread of the GTK main loop, which runs while it waits.
bool pump_until(const std::function<bool()>& condition);

// Runs a shell command; the test fails when its status is not 0.
void run_command(const std::string& command);
// What a shell command prints on standard output, whatever its status.
std::string command_output(const std::string& command);

}  // namespace pendra::test
