// The built program as a user starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/child_process.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

TEST(Program, WithoutADisplayEndsWithStatus101AndSaysWhy) {
  test::ChildProcess program(PENDRA_PROGRAM, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
  auto status = program.wait(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 101);
  EXPECT_THAT(program.error_output(), testing::HasSubstr("cannot open the X display"));
}

TEST(Program, ShowsTheSettingsWindowAndEndsWithStatus0OnCtrlQ) {
  test::ChildProcess program(PENDRA_PROGRAM, {});
  // Waits until the window is shown, focuses it and presses Ctrl+Q (xdotool may complain about the
  // window vanishing under its feet).
  [[maybe_unused]] int typed = std::system(
      "timeout 60 xdotool search --sync --onlyvisible --name '^Pendra Settings$' windowfocus --sync key ctrl+q "
      ">/dev/null 2>&1");
  auto status = program.wait(60s);
  ASSERT_TRUE(status) << program.error_output();
  EXPECT_EQ(*status, 0) << program.error_output();
}

}  // namespace
}  // namespace pendra
