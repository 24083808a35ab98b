// The program (which links the library's policy) never lets a WebDriver drive its window; only the
// end-to-end build links a policy that does.
#include <gtest/gtest.h>

#include "shell/automation_policy.h"

namespace pendra {
namespace {

TEST(AutomationPolicy, TheProgramRefusesAutomation) {
  EXPECT_FALSE(automation_allowed());
}

}  // namespace
}  // namespace pendra
