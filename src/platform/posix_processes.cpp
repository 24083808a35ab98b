// Other programs, started with posix_spawnp: found through PATH, never through a shell.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/desktop.h"

extern char** environ;

namespace pendra {
namespace {

std::string os_error_text(int code) {
  return std::system_category().message(code);
}

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec, so that programs other threads start at the same moment never hold our ends.
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

// The attributes every child gets: no blocked signals, and SIGPIPE back to its default.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void redirect(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments, const FileActions* actions) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  // glibc reports a failed exec (no such program, not executable) as the result here.
  const int code =
      posix_spawnp(&pid, program.c_str(), actions ? actions->get() : nullptr, attributes.get(), argv.data(), environ);
  if (code != 0) return fail(os_error_text(code));
  return pid;
}

ProcessExit wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessExit exit;
  exit.exited_normally = WIFEXITED(status);
  exit.status = exit.exited_normally ? WEXITSTATUS(status) : 0;
  return exit;
}

// Reads both pipes until the child has exited (seen through its pidfd) or both are closed. A child that
// leaves a grandchild holding the pipes therefore never keeps us waiting past its own exit.
void collect_output(pid_t pid, Descriptor out_pipe, Descriptor err_pipe, std::string& out, std::string& err) {
  Descriptor exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));  // -1 on old kernels: poll skips it
  std::array<pollfd, 3> watched{{{out_pipe.get(), POLLIN, 0}, {err_pipe.get(), POLLIN, 0}, {exited.get(), POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 65536> buffer;

  auto read_available = [&](std::size_t index) {
    const ssize_t count = read(watched[index].fd, buffer.data(), buffer.size());
    if (count > 0) {
      sinks[index]->append(buffer.data(), static_cast<std::size_t>(count));
      return true;
    }
    if (count < 0 && (errno == EINTR)) return true;
    watched[index].fd = -1;  // end of file, or an error that ends the stream
    return false;
  };

  while (watched[0].fd >= 0 || watched[1].fd >= 0) {
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[2].revents != 0) {
      // The child is gone: take what it left in the pipes, without waiting for anyone else.
      for (std::size_t i = 0; i < 2; ++i) {
        if (watched[i].fd < 0) continue;
        fcntl(watched[i].fd, F_SETFL, fcntl(watched[i].fd, F_GETFL) | O_NONBLOCK);
        while (read_available(i)) {
        }
      }
      break;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (watched[i].fd >= 0 && watched[i].revents != 0) read_available(i);
    }
  }
}

class PosixProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessExit> run(const std::string& program, const std::vector<std::string>& arguments) override {
    auto out_pipe = make_pipe();
    if (!out_pipe) return fail(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return fail(err_pipe.error());

    FileActions actions;
    actions.redirect(out_pipe.value().write_end.get(), STDOUT_FILENO);
    actions.redirect(err_pipe.value().write_end.get(), STDERR_FILENO);
    auto pid = spawn(program, arguments, &actions);
    if (!pid) return fail(pid.error());
    out_pipe.value().write_end.reset();
    err_pipe.value().write_end.reset();

    std::string out;
    std::string err;
    collect_output(pid.value(), std::move(out_pipe.value().read_end), std::move(err_pipe.value().read_end), out, err);
    ProcessExit exit = wait_for(pid.value());
    exit.standard_output = std::move(out);
    exit.standard_error = std::move(err);
    return exit;
  }

  Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments) override {
    auto pid = spawn(program, arguments, nullptr);
    if (!pid) return fail(pid.error());
    // One small thread waits for the child, so that it never stays behind as a zombie; a SIGCHLD handler
    // would reap the children that run() waits for as well.
    try {
      std::thread([child = pid.value()] { wait_for(child); }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the child is reaped only when this process ends.
    }
    return done();
  }
};

}  // namespace

std::unique_ptr<ProcessRunner> make_process_runner() {
  return std::make_unique<PosixProcessRunner>();
}

}  // namespace pendra
