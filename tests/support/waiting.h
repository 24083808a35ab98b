#pragma once
// Tests against real components wait for conditions, never for fixed times; and they drive the desktop
// with its own tools (xdotool, setxkbmap, ...).

#include <chrono>
#include <functional>
#include <stdexcept>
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

// A step of a test that failed; the test framework reports it and ends the test there.
struct FailedStep : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a shell command; when its status is not 0 the test fails and ends at once (FailedStep).
void run_command(const std::string& command);
// What a shell command prints on standard output, whatever its status.
std::string command_output(const std::string& command);

// Gives the X input focus to a window (an X id) and waits until it has it. A window just mapped can still
// be refused (BadMatch) while a window manager reparents it, so a refusal is tried again.
void focus_window(const std::string& window);

}  // namespace pendra::test
