// with-session: --no-keyring --tray
// A Secret Service that takes calls and never answers them is there when Pendra starts: the tray icon and
// the hotkeys come up while start-up's key read is still waiting for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/keyring.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/screen.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;

TEST(HungSecretServiceAtStartUp, TheTrayAndTheHotkeysComeUpWhileTheKeyReadWaits) {
  const std::string log = std::string(std::getenv("PENDRA_TEST_SESSION_DIR")) + "/hung-secret-service.log";
  test::ChildProcess service(PENDRA_TEST_SOURCE_DIR "/support/hung-secret-service", {log});
  ASSERT_TRUE(eventually(test::secret_service_on_bus)) << "the stand-in did not take the name";

  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  EXPECT_TRUE(program.printed("DEBUG: Registered Option+S")) << program.output();
  EXPECT_FALSE(program.printed("DEBUG: Failed to get password from keychain")) << "start-up waited for the service";
  test::Screen screen;
  EXPECT_TRUE(eventually([&] { return screen.tray_icon_centre().has_value(); }));
  // The stand-in was in play: it has taken calls, and answers none.
  EXPECT_TRUE(eventually([&] { return std::ifstream(log).peek() != std::ifstream::traits_type::eof(); }));
}

}  // namespace
}  // namespace pendra
