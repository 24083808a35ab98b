/*
 * Points a descriptor at a temporary file while the object lives. text() and lines() read that
 * file while capture goes on, and the destructor restores the saved descriptor and deletes the
 * file.
 */
#include "support/capture_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/scratch.h"

namespace pendra::test {

CapturedStdout::CapturedStdout(int fd) : fd_(fd) {
  // Flushing before each swap or read makes text that stdio still buffers land on the right
  // target.
  std::fflush(stdout);
  std::string pattern = (std::filesystem::temp_directory_path() / "pendra-stdout.XXXXXX").string();
  capture_fd_ = mkstemp(pattern.data());
  if (capture_fd_ < 0) throw std::runtime_error("mkstemp failed");
  path_ = pattern;
  saved_fd_ = dup(fd_);
  dup2(capture_fd_, fd_);
}

CapturedStdout::~CapturedStdout() {
  std::fflush(stdout);
  dup2(saved_fd_, fd_);
  close(saved_fd_);
  close(capture_fd_);
  unlink(path_.c_str());
}

std::string CapturedStdout::text() {
  std::fflush(stdout);
  return read_file(path_);
}

std::vector<std::string> CapturedStdout::lines() {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace pendra::test
