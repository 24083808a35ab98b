#pragma once
// The whole program under the bench's session, its settings file written first, with its standard output
// read through a pipe and every line stamped with the moment it arrived. The program's own DEBUG lines
// then time the steps of a start-up or a rewrite from the outside.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pendra::bench {

using Instant = std::chrono::steady_clock::time_point;

struct TimedLine {
  std::string text;
  Instant at;
};

class TimedProgram {
 public:
  // Writes config.json from the settings (under XDG_CONFIG_HOME) and starts the program.
  TimedProgram(const std::string& program, const nlohmann::json& settings);
  // Ends the program (SIGTERM) and waits for it.
  ~TimedProgram();
  TimedProgram(const TimedProgram&) = delete;
  TimedProgram& operator=(const TimedProgram&) = delete;

  pid_t pid() const { return pid_; }
  // The moment just before the program was started.
  Instant started_at() const { return started_at_; }
  std::size_t line_count() const;
  std::vector<TimedLine> lines() const;
  // The first line from the index on that starts with the prefix, waiting for it (a generous bound, the
  // line ends the wait); nullopt when it did not come.
  std::optional<TimedLine> wait_for_line(const std::string& prefix, std::size_t from = 0) const;

 private:
  void read_lines(int fd);

  pid_t pid_ = -1;
  Instant started_at_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<TimedLine> lines_;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace pendra::bench
