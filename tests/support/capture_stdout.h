#pragma once
// Collects what the code under test prints on standard output (its DEBUG and ERROR lines), or on another
// descriptor given (standard error).

#include <unistd.h>

#include <string>
#include <vector>

namespace pendra::test {

class CapturedStdout {
 public:
  explicit CapturedStdout(int fd = STDOUT_FILENO);
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  // Everything printed so far (keeps capturing).
  std::string text();
  std::vector<std::string> lines();

 private:
  int fd_;
  int saved_fd_;
  int capture_fd_;
  std::string path_;
};

}  // namespace pendra::test
