/*
 * Forks and execs a program with its standard error sent into a pipe, then reaps it. wait() polls
 * for the exit and drains the pipe on each pass, so a full pipe cannot stall the child. The
 * destructor kills and reaps any child not yet reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace pendra::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& unset) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program; dup2 gives it a stderr copy that
  // lacks the flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    for (const auto& name : unset) unsetenv(name.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 127 marks that case.
    _exit(127);
  }
  close(pipe_fds[1]);
  error_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (error_fd_ >= 0) close(error_fd_);
}

void ChildProcess::read_error_output(int wait_ms) {
  char buffer[4096];
  pollfd readable{error_fd_, POLLIN, 0};
  while (poll(&readable, 1, wait_ms) > 0) {
    ssize_t got = read(error_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    error_output_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    read_error_output(0);
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Marks the child as reaped, so the destructor neither kills it nor waits on it again.
  pid_ = -1;
  // What is still in the pipe; the program's helper processes may hold it open a little longer.
  read_error_output(2000);
  // A death by signal maps to 128 plus the signal number, as shells report it; for example,
  // SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace pendra::test
