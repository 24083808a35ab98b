#pragma once
// Running other programs (found through PATH, never through a shell).

#include <string>
#include <vector>

#include "core/result.h"

namespace pendra {

struct ProcessExit {
  bool exited_normally = false;  // false when a signal stopped it
  int status = 0;                // exit status when it exited normally
  std::string standard_output;
  std::string standard_error;

  bool succeeded() const { return exited_normally && status == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program with its output captured and waits, with no time limit, until it exits.
  // Fails with the operating system's text when it cannot be started.
  virtual Result<ProcessExit> run(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // Starts the program with this process's standard streams and does not wait for it.
  virtual Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace pendra
