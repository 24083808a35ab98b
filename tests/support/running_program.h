#pragma once
// The whole program running under the test's session: its settings file written first, its standard
// output collected in a file, and a wait for the moment its hotkey receiver is reading.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace pendra::test {

class RunningProgram {
 public:
  // Writes config.json from the settings (under XDG_CONFIG_HOME; none: the file is left as it is) and
  // starts the program with these further variables ("NAME=value") in its environment.
  RunningProgram(const std::string& program, const std::optional<nlohmann::json>& settings,
                 const std::vector<std::string>& environment = {});

  // Everything the program has printed so far.
  std::string output() const;
  bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }
  // Waits until the setup hook has started the receiver thread; false (with the output) when it did not.
  bool wait_until_ready();
  const ChildProcess& process() const { return *process_; }
  pid_t pid() const { return process_->pid(); }
  // The exit status, or nullopt when the program has not ended within the time.
  std::optional<int> wait_for_exit(std::chrono::seconds limit) { return process_->wait(limit); }

 private:
  std::filesystem::path output_file_;
  std::unique_ptr<ChildProcess> process_;
};

// The notices the notification service has received so far (its log).
std::string notification_log();

}  // namespace pendra::test
