#pragma once
// Tests against real components wait for conditions, never for fixed times; and they drive the desktop
// with its own tools (xdotool, setxkbmap, ...).

#include <chrono>
#include <functional>
#include <string>

namespace pendra::test {

// Long enough for a machine busy with other work; tests end early on the event they wait for.
inline constexpr std::chrono::seconds GENEROUS_WAIT{30};

// Polls the condition until it holds or the limit has passed; the result is what counts, not the time.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = GENEROUS_WAIT);

// Runs a shell command; the test fails when its status is not 0.
void run_command(const std::string& command);

}  // namespace pendra::test
