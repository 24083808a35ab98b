// The X server or the session bus going away under the running program: it ends with status 1 and one line
// that says so, not in silence and not with a flood of warnings.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/occurrences.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;

// A server of the test's own, started in the background; it writes its address on descriptor 3. Killed
// when the test ends, if the test has not taken it away already.
class OwnServer {
 public:
  explicit OwnServer(const std::string& command) {
    const std::string address_file = (dir_.path() / "address").string();
    const std::string pid_file = (dir_.path() / "pid").string();
    test::run_command(command + " 3>" + address_file + " >/dev/null 2>&1 & echo $! >" + pid_file);
    EXPECT_TRUE(eventually([&] {
      address_ = test::read_file(address_file);
      return !address_.empty() && address_.back() == '\n';
    }));
    if (!address_.empty()) address_.pop_back();
    pid_ = std::stoi(test::read_file(pid_file));
  }
  ~OwnServer() { kill(pid_, SIGKILL); }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  const std::string& address() const { return address_; }
  void take_away() { ASSERT_EQ(kill(pid_, SIGKILL), 0); }

 private:
  test::TempDir dir_;
  std::string address_;
  pid_t pid_ = 0;
};

void expect_one_line_and_status_1(test::RunningProgram& program, const std::string& line) {
  auto status = program.wait_for_exit(test::patience);
  ASSERT_TRUE(status) << program.output();
  EXPECT_EQ(*status, 1);
  const std::string output = program.output();
  EXPECT_EQ(test::occurrences(output, line + "\n"), 1u) << output;
  const std::string errors = program.process().error_output();
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Gdk"), std::string::npos) << errors;
}

TEST(LostConnections, TheXDisplayGoingAwayEndsTheProgramWithOneLine) {
  OwnServer server("Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp");
  test::RunningProgram program(PENDRA_PROGRAM, test::rewrite_settings("openai", "gpt-4o"),
                               {"DISPLAY=:" + server.address()});
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  server.take_away();
  expect_one_line_and_status_1(program, "ERROR: Lost the connection to the X display");
}

TEST(LostConnections, TheSessionBusGoingAwayEndsTheProgramWithOneLine) {
  // A bus that starts no services, as the session's own.
  test::TempDir config;
  test::write_file(config.path() / "bus.conf",
                   "<busconfig><type>session</type><listen>unix:dir=" + config.path().string() +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy>"
                       "</busconfig>");
  OwnServer bus("dbus-daemon --nofork --print-address=3 --config-file=" + (config.path() / "bus.conf").string());
  test::RunningProgram program(PENDRA_PROGRAM, test::rewrite_settings("openai", "gpt-4o"),
                               {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  bus.take_away();
  expect_one_line_and_status_1(program, "ERROR: Lost the connection to the session bus");
}

}  // namespace
}  // namespace pendra
