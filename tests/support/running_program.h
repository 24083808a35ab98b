#pragma once
// The whole program running under the test's session: its settings file written first, its standard
// output collected in a file, and a wait for the moment its hotkey receiver is reading.

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace pendra::test {

class RunningProgram {
 public:
  // Writes config.json from the settings (under XDG_CONFIG_HOME) and starts the program.
  RunningProgram(const std::string& program, const nlohmann::json& settings);

  // Everything the program has printed so far.
  std::string output() const;
  bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }
  // Waits until the setup hook has started the receiver thread; false (with the output) when it did not.
  bool wait_until_ready();
  const ChildProcess& process() const { return *process_; }

 private:
  std::filesystem::path output_file_;
  std::unique_ptr<ChildProcess> process_;
};

// The notices the notification service has received so far (its log).
std::string notification_log();

}  // namespace pendra::test
