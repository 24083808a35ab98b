// The built program as a user starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/child_process.h"
#include "support/waiting.h"

namespace pendra {
namespace {

TEST(Program, WithoutADisplayEndsWithStatus101AndSaysWhy) {
  test::ChildProcess program(PENDRA_PROGRAM, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
  auto status = program.wait(test::patience);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 101);
  EXPECT_THAT(program.error_output(), testing::HasSubstr("cannot open the X display"));
}

TEST(Program, ShowsTheSettingsWindowAndEndsWithStatus0OnCtrlQ) {
  test::ChildProcess program(PENDRA_PROGRAM, {});
  // Waits until the window is shown, focuses it and presses Ctrl+Q (xdotool may complain about the
  // window vanishing under its feet).
  const std::string press_ctrl_q = "timeout " + std::to_string(test::patience.count()) +
                                   " xdotool search --sync --onlyvisible --name '^Pendra Settings$' windowfocus"
                                   " --sync key ctrl+q >/dev/null 2>&1";
  [[maybe_unused]] int typed = std::system(press_ctrl_q.c_str());
  auto status = program.wait(test::patience);
  ASSERT_TRUE(status) << program.error_output();
  EXPECT_EQ(*status, 0) << program.error_output();
}

}  // namespace
}  // namespace pendra
