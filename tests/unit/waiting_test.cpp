// The tests' own steps: a shell command that fails ends the test there, rather than letting it go on to
// wait for an event that cannot come.
#include <gtest/gtest.h>

#include "support/waiting.h"

namespace pendra {
namespace {

TEST(RunCommand, AFailedCommandEndsTheTestWithItsStatus) {
  EXPECT_NO_THROW(test::run_command("true"));
  try {
    test::run_command("exit 3");
    ADD_FAILURE() << "the test went on after a failed command";
  } catch (const test::FailedStep& failed) {
    EXPECT_STREQ(failed.what(), "`exit 3` ended with status 3");
  }
}

}  // namespace
}  // namespace pendra
