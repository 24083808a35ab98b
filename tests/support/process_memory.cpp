/*
 * Reads a process's memory figures from /proc and resets its peak resident size.
 */
#include "support/process_memory.h"

#include <fstream>
#include <string>

namespace pendra::test {

long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    // Lines look like "VmRSS:   1234 kB"; stol skips the spaces and stops at " kB".
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

long reset_peak_kib(pid_t pid) {
  // Writing 5 to clear_refs makes the kernel reset the peak resident size to the current one.
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
  return status_kib(pid, "VmRSS");
}

}  // namespace pendra::test
