// with-session: --no-keyring
// Without a Secret Service on the bus: every store call fails as a platform failure, and the keys fall back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/api_keys.h"
#include "platform/desktop.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"

namespace pendra {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The session has no Secret Service, so every call through `store` fails, while the TestApp starts
// with "sk-cached" already held for openai; each fallback below must come back to that cached
// value or to the config.
TEST(NoSecretService, SaveFailsAndTheKeysFallBack) {
  auto store = make_desktop_secret_store();
  test::TestApp app(default_config(), {{"openai", "sk-cached"}});
  app.desktop.secrets = store.get();
  test::CapturedStdout out;

  auto saved = save_api_key(app.handle, "openai", "sk-new");
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), StartsWith("Platform secure storage failure: "));
  // The description must carry some text after the prefix, so the platform's own reason is passed
  // through and not dropped.
  EXPECT_GT(saved.error().size(), std::string("Platform secure storage failure: ").size());
  EXPECT_EQ(app.state().api_keys.lock()->at("openai"), "sk-cached");

  EXPECT_EQ(fetch_api_key(app.handle, "openai"), "sk-cached");

  AppConfig config = default_config();
  config.api_key = "sk-legacy";
  // With no store reachable, the legacy key in the config is what load_startup_key returns, and it
  // is taken out of the config, which the next check shows.
  EXPECT_EQ(load_startup_key(config, *store), "sk-legacy");
  EXPECT_EQ(config.api_key, std::nullopt);

  // An empty key means delete, and that succeeds even though the store cannot be reached.
  EXPECT_TRUE(save_api_key(app.handle, "openai", "").ok());
  EXPECT_EQ(get_api_key(app.handle, "openai"), "");

  const auto lines = out.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_THAT(lines[0], StartsWith("DEBUG: Setting password for openai, len 6"));
  EXPECT_THAT(lines[2], StartsWith("DEBUG: Password lookup failed: Platform secure storage failure: "));
  EXPECT_EQ(lines[3], "DEBUG: Using Cached API Key (Fallback).");
  EXPECT_THAT(lines[4], StartsWith("DEBUG: Failed to get password from keychain: Platform secure storage failure: "));
}

}  // namespace
}  // namespace pendra
