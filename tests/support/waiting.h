#pragma once
// Tests against real components wait for conditions, never for fixed times; and they drive the desktop
// with its own tools (xdotool, setxkbmap, ...).

#include <functional>
#include <string>

namespace pendra::test {

// Polls the condition until it holds or a generous limit has passed; the result is what counts, not the time.
bool eventually(const std::function<bool()>& condition);

// Runs a shell command; the test fails when its status is not 0.
void run_command(const std::string& command);

}  // namespace pendra::test
