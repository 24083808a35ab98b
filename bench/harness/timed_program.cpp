/*
 * Runs the program as a child process, its settings written beforehand, and stamps each line of
 * its standard output on a reader thread. The constructor writes config.json, forks and execs with
 * standard output on a pipe, then starts reader_; read_lines appends to lines_ under mutex_ and
 * signals arrived_, which wait_for_line waits on. The destructor sends SIGTERM, reaps the child,
 * and joins the reader once the pipe reaches end of file.
 */
#include "harness/timed_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/scratch.h"

namespace pendra::bench {

TimedProgram::TimedProgram(const std::string& program, const nlohmann::json& settings) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset the file goes under the working directory.
  const std::filesystem::path directory = std::filesystem::path(config_home ? config_home : ".") / "pendra";
  std::filesystem::create_directories(directory);
  test::write_file(directory / "config.json", settings.dump(2));

  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the started program; the dup2 copy on standard output
  // does not carry the flag, so it survives exec.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Taken before fork, so start-up spans include the fork and exec.
  started_at_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  // Closing the write end here lets the reader see end of file once the child's copy closes.
  close(pipe_fds[1]);
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_lines(fd); });
}

TimedProgram::~TimedProgram() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  reader_.join();  // the pipe closes with the program
}

void TimedProgram::read_lines(int fd) {
  std::string pending;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    // One stamp serves every line that came in one read, so lines that arrive together share a
    // moment.
    const Instant at = std::chrono::steady_clock::now();
    pending.append(buffer, static_cast<std::size_t>(got));
    std::lock_guard lock(mutex_);
    // A partial line stays in pending until the read that brings its newline.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      lines_.push_back({pending.substr(0, end), at});
    }
    arrived_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  // closed_ lets a waiter stop as soon as the output has ended instead of waiting out its bound.
  closed_ = true;
  arrived_.notify_all();
}

std::size_t TimedProgram::line_count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::vector<TimedLine> TimedProgram::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::optional<TimedLine> TimedProgram::wait_for_line(const std::string& prefix, std::size_t from) const {
  std::unique_lock lock(mutex_);
  std::optional<TimedLine> found;
  // The wait ends at a matching line, at closed_, or after 60 s; found stays empty in the last two
  // cases.
  arrived_.wait_for(lock, std::chrono::seconds(60), [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].text.starts_with(prefix)) {
        found = lines_[i];
        return true;
      }
    }
    return closed_;
  });
  return found;
}

}  // namespace pendra::bench
