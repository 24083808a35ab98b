/*
 * Tests the process runner from make_process_runner against real programs. run collects standard
 * output, standard error and the exit status, and passes arguments through unchanged with no
 * shell. It keeps reading both pipes, returns when the child exits, reports a stop by signal and
 * returns start failures as the system's error text. spawn_detached is checked for leaving the
 * child writing to this process's standard output and for reaping it once it ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/desktop.h"
#include "support/capture_stdout.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::HasSubstr;

TEST(ProcessRunner, CapturesBothStreamsAndTheExitStatus) {
  auto runner = make_process_runner();
  // The shell writes to both streams and exits with 3, so it exits normally yet succeeded() is
  // false.
  auto exit = runner->run("sh", {"-c", "printf 'out'; printf 'err' >&2; exit 3"});
  ASSERT_TRUE(exit.ok()) << exit.error();
  EXPECT_TRUE(exit.value().exited_normally);
  EXPECT_EQ(exit.value().status, 3);
  EXPECT_FALSE(exit.value().succeeded());
  EXPECT_EQ(exit.value().standard_output, "out");
  EXPECT_EQ(exit.value().standard_error, "err");
}

TEST(ProcessRunner, PassesArgumentsAsTheyAreWithNoShell) {
  auto runner = make_process_runner();
  // printf reuses "%s|" for each argument; the empty last one gives the final "||", and "$HOME"
  // stays as written because no shell expands it.
  auto exit = runner->run("printf", {"%s|", "two words", "$HOME", "'quoted'", "a;b", ""});
  ASSERT_TRUE(exit.ok());
  EXPECT_TRUE(exit.value().succeeded());
  EXPECT_EQ(exit.value().standard_output, "two words|$HOME|'quoted'|a;b||");
}

TEST(ProcessRunner, ReadsLargeOutputOnBothStreamsWithoutDeadlock) {
  auto runner = make_process_runner();
  // Far beyond a pipe's buffer on each stream, written alternately.
  auto exit = runner->run("sh", {"-c",
                                 "for i in 1 2 3 4 5 6 7 8; do head -c 200000 /dev/zero; "
                                 "head -c 200000 /dev/zero >&2; done"});
  ASSERT_TRUE(exit.ok());
  // Eight rounds of 200000 bytes on each stream make 1600000; if only one pipe were drained, the
  // writer would block on the other and the run would never end.
  EXPECT_EQ(exit.value().standard_output.size(), 1'600'000u);
  EXPECT_EQ(exit.value().standard_error.size(), 1'600'000u);
}

TEST(ProcessRunner, ReportsAStopBySignal) {
  auto runner = make_process_runner();
  // kill -9 $$ ends the shell itself, so there is no exit status, yet what it wrote before dying
  // is still collected.
  auto exit = runner->run("sh", {"-c", "echo dying >&2; kill -9 $$"});
  ASSERT_TRUE(exit.ok());
  EXPECT_FALSE(exit.value().exited_normally);
  EXPECT_FALSE(exit.value().succeeded());
  EXPECT_EQ(exit.value().standard_error, "dying\n");
}

TEST(ProcessRunner, StartFailuresGiveTheSystemText) {
  TempDir dir;
  const auto not_executable = dir.path() / "not-executable";
  write_file(not_executable, "#!/bin/sh\n");
  auto runner = make_process_runner();

  auto missing = runner->run("pendra-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  // The error is exactly the system's message, with nothing added.
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto denied = runner->run(not_executable.string(), {});  // no execute bit: refused even to root
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Permission denied");
  // spawn_detached also fails when the program cannot be started.
  EXPECT_FALSE(runner->spawn_detached("pendra-no-such-program", {}).ok());
}

TEST(ProcessRunner, ReturnsWhenTheChildExitsEvenIfAGrandchildKeepsThePipes) {
  TempDir dir;
  const auto pid_file = dir.path() / "grandchild";
  auto runner = make_process_runner();
  // The background sleep inherits the pipes and holds them open for 60 seconds; run must return
  // when the shell exits, and the grandchild is killed below.
  auto exit = runner->run("sh", {"-c", "sleep 60 & echo $! > " + pid_file.string() + "; echo started"});
  ASSERT_TRUE(exit.ok());
  EXPECT_EQ(exit.value().standard_output, "started\n");
  const pid_t grandchild = std::stoi(read_file(pid_file));
  EXPECT_EQ(kill(grandchild, 0), 0) << "the run waited for the grandchild";
  kill(grandchild, SIGKILL);
}

TEST(ProcessRunner, DetachedProgramKeepsOurStreamsAndIsReaped) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  auto runner = make_process_runner();
  test::CapturedStdout out;
  ASSERT_TRUE(runner->spawn_detached("sh", {"-c", "echo from-child; echo $$ > " + pid_file.string()}).ok());

  // Once the child has ended it is gone from the process table: no zombie is left behind.
  EXPECT_TRUE(test::eventually([&] {
    const std::string pid = read_file(pid_file);
    // The pid file is read until it holds a full line, then the child's /proc entry must be gone,
    // which is the case only after it has been reaped.
    return pid.find('\n') != std::string::npos && !std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n')));
  }));
  // The child inherits this process's standard output, so its echo lands in the captured text.
  EXPECT_THAT(out.text(), HasSubstr("from-child\n"));
}

}  // namespace
}  // namespace pendra
