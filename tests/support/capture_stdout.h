#pragma once
// Collects what the code under test prints on standard output (its DEBUG and ERROR lines).

#include <string>
#include <vector>

namespace pendra::test {

class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  // Everything printed so far (keeps capturing).
  std::string text();
  std::vector<std::string> lines();

 private:
  int saved_fd_;
  int capture_fd_;
  std::string path_;
};

}  // namespace pendra::test
