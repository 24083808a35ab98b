// The osascript road with the real process layer and a stand-in osascript on PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/desktop_routines.h"
#include "platform/applescript.h"
#include "platform/desktop.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/scratch.h"

namespace pendra {
namespace {

using test::read_file;
using test::write_file;
using ::testing::ElementsAre;

// A directory on PATH alone with an osascript that records its arguments (one a line, NUL-free) and
// ends as told: `status` and the bytes it writes to standard error.
class StandInOsascript : public ::testing::Test {
 protected:
  // Writes the script that PATH will find as osascript: it prints each argument on its own line
  // into the arguments file, copies the stderr file to standard error, prints a line on standard
  // output that the caller must not take as its answer, and exits with the given status.
  void install(int status, const std::string& error_bytes) {
    write_file(dir_.path() / "stderr", error_bytes);
    const std::string script =
        "#!/bin/sh\n"
        "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > '" +
        (dir_.path() / "arguments").string() + "'\n" + "cat '" + (dir_.path() / "stderr").string() + "' >&2\n" +
        "echo 'ignored output'\n" + "exit " + std::to_string(status) + "\n";
    write_file(dir_.path() / "osascript", script);
    // Without the execute bits the runner could not start the script at all.
    chmod((dir_.path() / "osascript").c_str(), 0755);
  }
  std::vector<std::string> arguments() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir_.path() / "arguments"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The scratch directory comes first so its osascript is found; /usr/bin and /bin stay so that
  // sh, printf and cat can still run.
  void SetUp() override { env_.set("PATH", dir_.path().string() + ":/usr/bin:/bin"); }

  test::TempDir dir_;
  test::ScopedEnv env_;
  // Declared before keystrokes_, which is built from *processes_; members are built in this order
  // and destroyed in reverse, so the runner outlives the sender.
  std::unique_ptr<ProcessRunner> processes_ = make_process_runner();
  std::unique_ptr<KeystrokeSender> keystrokes_ = make_applescript_keystrokes(*processes_);
};

TEST_F(StandInOsascript, KeystrokesRunSystemEventsKeyCodesWithTheCommandKey) {
  install(0, "");
  ASSERT_TRUE(keystrokes_->send(Keystroke::copy).ok());
  const auto copy = arguments();
  EXPECT_THAT(copy, ElementsAre("-e", "tell application \"System Events\" to key code 8 using {command down}"));
  // Pins the exact length of the script, so no stray character or quote can slip in unseen.
  EXPECT_EQ(copy[1].size(), 67u);
  ASSERT_TRUE(keystrokes_->send(Keystroke::paste).ok());
  EXPECT_THAT(arguments(), ElementsAre("-e", "tell application \"System Events\" to key code 9 using {command down}"));
}

TEST_F(StandInOsascript, UnsuccessfulRunsFailWithTheirStandardError) {
  // Each row is the exit status, the bytes written to standard error and the error text expected;
  // an empty standard error gives an empty error, and a byte that is not valid UTF-8 arrives
  // replaced.
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {1, "execution error: not allowed to send keystrokes (1002)\n",
       "execution error: not allowed to send keystrokes (1002)\n"},
      {1, "", ""},
      {2, "bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [status, bytes, error] : cases) {
    install(status, bytes);
    auto sent = keystrokes_->send(Keystroke::copy);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), error);
  }
}

TEST_F(StandInOsascript, NoticesRunDisplayNotificationOnTheAppleScriptRoad) {
  // The script fails with status 1, yet nothing reaches standard output, so a failed notice is not
  // logged.
  install(1, "ignored");
  test::TestApp app;
  app.desktop.processes = processes_.get();
  app.desktop.applescript_notices = true;
  test::CapturedStdout out;
  notify_user(app.handle, "Pendra", "Please select some text first");
  EXPECT_THAT(arguments(),
              ElementsAre("-e", "display notification \"Please select some text first\" with title \"Pendra\""));
  EXPECT_TRUE(out.lines().empty());
}

// Starting a program that PATH cannot find fails before any exit status exists, so the error is
// the system's text for the absent file.
TEST_F(StandInOsascript, WithoutOsascriptTheStartFailureIsTheError) {
  env_.set("PATH", dir_.path().string());  // nothing installed there
  auto sent = keystrokes_->send(Keystroke::copy);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "No such file or directory");

  test::TestApp app;
  app.desktop.keystrokes = keystrokes_.get();
  test::CapturedStdout out;
  paste_text(app.handle, "text");
  EXPECT_THAT(out.lines(), ElementsAre("DEBUG: Performing PASTE using AppleScript key code...",
                                       "DEBUG: Paste failed: No such file or directory"));
}

TEST(DesktopKeystrokes, WithoutADisplayTheOsascriptRoadIsTaken) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("DISPLAY", std::nullopt);
  env.set("PATH", dir.path().string());
  auto processes = make_process_runner();
  test::TestApp app;
  auto keystrokes = make_desktop_keystrokes(*processes, app.clipboard, app.clipboard);
  // With DISPLAY unset, the send fails with the same could-not-start error as the osascript road
  // above, which shows that road was chosen.
  auto sent = keystrokes->send(Keystroke::paste);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "No such file or directory");
}

}  // namespace
}  // namespace pendra
