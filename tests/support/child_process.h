#pragma once
// Starts a program as a child process, with its standard error collected, and waits for its end.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pendra::test {

class ChildProcess {
 public:
  // Runs the program with the arguments; the variables in `unset` are removed from its environment.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& unset = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status, or nullopt when the process has not ended within the time (it is then killed).
  std::optional<int> wait(std::chrono::seconds limit);
  pid_t pid() const { return pid_; }
  // What the process wrote to standard error (after wait()).
  const std::string& error_output() const { return error_output_; }

 private:
  // Appends what the pipe holds, waiting up to the time for more while it stays open.
  void read_error_output(int wait_ms);

  pid_t pid_ = -1;
  int error_fd_ = -1;
  std::string error_output_;
};

}  // namespace pendra::test
