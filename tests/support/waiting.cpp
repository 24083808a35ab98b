/*
 * Helpers that let a test wait on conditions and drive the desktop through shell commands.
 * eventually() polls a condition every 10 ms on the calling thread. pump_until() instead runs one
 * GLib main-context iteration per round, so callbacks on the default context can make its
 * condition true. run_command() and focus_window() turn a failure into FailedStep, which ends the
 * test rather than leaving it waiting.
 */
#include "support/waiting.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

namespace pendra::test {

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is tested before the deadline, so a condition that already holds returns true
    // even when the limit is zero.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool pump_until(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // A non-blocking iteration returns false when it dispatched nothing. Only then does the loop
    // sleep 1 ms, so pending events are drained without delay.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == 0) return;
  // An assertion here would end only this helper; the test would go on to wait for what cannot come.
  throw FailedStep(WIFEXITED(status) ? fmt::format("`{}` ended with status {}", command, WEXITSTATUS(status))
                                     : fmt::format("`{}` did not end normally", command));
}

void focus_window(const std::string& window) {
  const std::string command = "xdotool windowfocus --sync " + window + " 2>/dev/null";
  if (!eventually([&] { return std::system(command.c_str()) == 0; })) {
    throw FailedStep(fmt::format("window {} never took the focus", window));
  }
}

std::string command_output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  // fgets stops at each newline or after 255 bytes, so long lines are appended in pieces.
  for (char buffer[256]; fgets(buffer, sizeof buffer, pipe) != nullptr;) text += buffer;
  pclose(pipe);
  return text;
}

}  // namespace pendra::test
