#include "platform/pseudo_terminal.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace pendra {

bool holds_pseudo_terminal_master(int pid) {
  if (pid <= 0) return false;
  std::error_code error;
  std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return false;
  // Stepped with an error code: a process that ends meanwhile makes the walk fail, never throw.
  for (auto fd = std::filesystem::begin(fds); !error && fd != std::filesystem::end(fds); fd.increment(error)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(fd->path(), unreadable);
    // The multiplexer is opened as /dev/ptmx, or through devpts itself.
    if (!unreadable && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) return true;
  }
  return false;
}

}  // namespace pendra
