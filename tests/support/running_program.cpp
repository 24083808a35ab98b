/*
 * Starts the program as a child process with its standard output sent to a numbered file, after
 * writing config.json when settings are given; output() reads that file back, and wait_until_ready
 * polls it for the line printed when the hotkey receiver loop starts.
 */
#include "support/running_program.h"

#include <cstdlib>

#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra::test {
namespace {

std::filesystem::path session_dir() {
  const char* dir = std::getenv("PENDRA_TEST_SESSION_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::optional<nlohmann::json>& settings,
                               const std::vector<std::string>& environment) {
  // Counts the programs started in this test process, so each gets its own file: pendra-1.out,
  // pendra-2.out, and so on.
  static int started = 0;
  if (settings) {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path directory = std::filesystem::path(config_home ? config_home : ".") / "pendra";
    std::filesystem::create_directories(directory);
    write_file(directory / "config.json", settings->dump(2));
  }
  output_file_ = session_dir() / ("pendra-" + std::to_string(++started) + ".out");
  std::vector<std::string> arguments = environment;
  // env sets the variables, then sh execs the program with stdout redirected; "$0" and "$1" take
  // the program and the output path as arguments, e.g. env A=1 /bin/sh -c 'exec "$0" >"$1"'
  // program /tmp/pendra-1.out.
  arguments.insert(arguments.end(), {"/bin/sh", "-c", "exec \"$0\" >\"$1\"", program, output_file_.string()});
  process_ = std::make_unique<ChildProcess>("/usr/bin/env", arguments);
}

std::string RunningProgram::output() const {
  // Empty until the shell has created the file.
  return std::filesystem::exists(output_file_) ? read_file(output_file_) : std::string();
}

bool RunningProgram::wait_until_ready() {
  return eventually([this] { return printed("DEBUG: Starting Hotkey Receiver Loop..."); });
}

std::string notification_log() {
  const char* log = std::getenv("PENDRA_TEST_NOTIFY_LOG");
  return log != nullptr ? read_file(log) : std::string();
}

}  // namespace pendra::test
