/*
 * Checks how API keys move between the secure store and the app's in-memory cache; the store holds
 * them under service "pendra" and account provider + "_api_key". Most tests are case tables run in
 * a loop. Each case gets a fresh TestApp whose fake store is seeded with an item or set to fail,
 * and the DEBUG lines it prints are captured and compared. The last tests use HeldSecretStore,
 * whose read blocks until the test answers. With it they show that start-up's key read runs apart
 * from start-up, and that its late answer never overrides a change a command made meanwhile.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/api_keys.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::CapturedStdout;
using test::TestApp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using KeyMap = std::map<std::string, std::string>;

// One error stands for every refused store operation; the expected messages below are built from
// its text.
const SecretError LOCKED{SecretErrorKind::access_denied, "Cannot create an item in a locked collection"};

// The fake store's item for the account under service "pendra", or nullopt when there is none.
std::optional<std::string> stored(TestApp& app, const std::string& account) {
  auto found = app.secrets.items.find({"pendra", account});
  if (found == app.secrets.items.end()) return std::nullopt;
  return found->second;
}

TEST(KeychainEntry, AddressesServicePendraAndFailsOnlyForAnEmptyAccount) {
  TestApp app;
  auto entry = keychain_entry(app.secrets, "openai_api_key");
  ASSERT_TRUE(entry.ok());
  EXPECT_TRUE(entry.value().set_password("k").ok());
  // The list holds only the write, so creating the entry makes no store call of its own.
  EXPECT_THAT(app.secrets.calls, ElementsAre("write pendra/openai_api_key"));

  auto empty = keychain_entry(app.secrets, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().description(), "Platform secure storage failure: The account is empty");
}

// The key cache rules of the two commands: what each leaves in the cache and in the store, and answers.
TEST(KeyCache, CommandsFollowTheCacheRules) {
  struct Case {
    const char* name;
    std::string command;  // "get" or "save"
    std::string provider;
    std::string key;                  // save only
    std::optional<std::string> item;  // the provider's stored item before
    bool store_fails;
    KeyMap cache_before;
    std::string answer;  // get: the key; save: "" for null, else the error
    KeyMap cache_after;
    std::optional<std::string> item_after;
  };
  // Example of reading a row: "get when the store refuses" expects answer "" and an unchanged
  // cache even though an item exists. Its last field is checked after the failure is lifted, so it
  // shows what the store still holds.
  const std::vector<Case> cases = {
      {"get caches a stored key", "get", "openai", "", "sk-1", false, {}, "sk-1", {{"openai", "sk-1"}}, "sk-1"},
      {"get replaces an old key",
       "get",
       "openai",
       "",
       "sk-new",
       false,
       {{"openai", "sk-old"}},
       "sk-new",
       {{"openai", "sk-new"}},
       "sk-new"},
      {"get of an empty password removes", "get", "openai", "", "", false, {{"openai", "sk-old"}}, "", {}, ""},
      {"get of no item keeps the cached key",
       "get",
       "openai",
       "",
       std::nullopt,
       false,
       {{"openai", "sk-old"}},
       "",
       {{"openai", "sk-old"}},
       std::nullopt},
      {"get when the store refuses keeps the cached key",
       "get",
       "openai",
       "",
       "sk-1",
       true,
       {{"openai", "sk-old"}, {"google", "g"}},
       "",
       {{"openai", "sk-old"}, {"google", "g"}},
       "sk-1"},
      {"save stores and caches", "save", "openai", "sk-2", std::nullopt, false, {}, "", {{"openai", "sk-2"}}, "sk-2"},
      {"save replaces",
       "save",
       "openai",
       "sk-2",
       "sk-1",
       false,
       {{"openai", "sk-1"}},
       "",
       {{"openai", "sk-2"}},
       "sk-2"},
      {"save of spaces is not trimmed", "save", "openai", "  ", std::nullopt, false, {}, "", {{"openai", "  "}}, "  "},
      {"failed save changes nothing",
       "save",
       "openai",
       "sk-2",
       "sk-1",
       true,
       {{"openai", "sk-1"}},
       "Couldn't access platform secure storage: Cannot create an item in a locked collection",
       {{"openai", "sk-1"}},
       "sk-1"},
      {"empty save deletes", "save", "openai", "", "sk-1", false, {{"openai", "sk-1"}}, "", {}, std::nullopt},
      {"empty save of no item is no error",
       "save",
       "openai",
       "",
       std::nullopt,
       false,
       {{"openai", "sk-1"}},
       "",
       {},
       std::nullopt},
      {"empty save with a failing store still uncaches",
       "save",
       "openai",
       "",
       "sk-1",
       true,
       {{"openai", "sk-1"}},
       "",
       {},
       "sk-1"},
      {"providers are exact texts",
       "save",
       "Google",
       "G-key",
       std::nullopt,
       false,
       {{"google", "g"}},
       "",
       {{"Google", "G-key"}, {"google", "g"}},
       "G-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app(default_config(), c.cache_before);
    const std::string account = c.provider + "_api_key";
    // The item is put straight into the fake's map before failure is switched on, so seeding is
    // never refused.
    if (c.item) app.secrets.items[{"pendra", account}] = *c.item;
    if (c.store_fails) app.secrets.fail_all = LOCKED;
    if (c.command == "get") {
      EXPECT_EQ(get_api_key(app.handle, c.provider), c.answer);
    } else {
      auto saved = save_api_key(app.handle, c.provider, c.key);
      EXPECT_EQ(saved.ok() ? "" : saved.error(), c.answer);
    }
    // The cache is checked while the store may still be failing; the stored item is checked only
    // after the failure is reset.
    EXPECT_EQ(*app.state().api_keys.lock(), c.cache_after);
    app.secrets.fail_all.reset();
    EXPECT_EQ(stored(app, account), c.item_after);
  }
}

TEST(SaveApiKey, PrintsTheLengthOrTheDeletionButNeverTheKey) {
  TestApp app;
  CapturedStdout out;
  // The length is in bytes: "sk-hello-é" has 10 characters, but é takes two bytes in UTF-8, hence
  // len 11.
  ASSERT_TRUE(save_api_key(app.handle, "openai", "sk-hello-é").ok());
  ASSERT_TRUE(save_api_key(app.handle, "openai", "").ok());
  // The empty save deleted the item, so get finds nothing and answers an empty key.
  EXPECT_EQ(get_api_key(app.handle, "openai"), "");
  EXPECT_THAT(out.lines(),
              ElementsAre("DEBUG: Setting password for openai, len 11", "DEBUG: Deleting credentials for openai"));
}

TEST(FetchApiKey, PrefersTheStoreAndFallsBackToTheCache) {
  struct Case {
    const char* name;
    std::optional<std::string> item;
    bool store_fails;
    KeyMap cache;
    std::optional<std::string> key;
    std::vector<std::string> lines;
  };
  const std::string fetching = "DEBUG: Fetching key for provider: 'openai'";
  const std::string fallback = "DEBUG: Using Cached API Key (Fallback).";
  // In "empty password falls back" the store answers but with an empty key, and the cache still
  // wins. The fallback line is printed only when the cache holds the provider, as "nothing
  // anywhere" shows.
  const std::vector<Case> cases = {
      {"stored key", "sk-store", false, {{"openai", "sk-cache"}}, "sk-store", {fetching, "DEBUG: Found key (len: 8)"}},
      {"empty password falls back",
       "",
       false,
       {{"openai", "sk-cache"}},
       "sk-cache",
       {fetching, "DEBUG: Found key (len: 0)", fallback}},
      {"no item falls back",
       std::nullopt,
       false,
       {{"openai", "sk-cache"}},
       "sk-cache",
       {fetching, "DEBUG: Password lookup failed: No matching entry found in secure storage", fallback}},
      {"refused store falls back",
       "sk-store",
       true,
       {{"openai", "sk-cache"}},
       "sk-cache",
       {fetching,
        "DEBUG: Password lookup failed: Couldn't access platform secure storage: Cannot create an item in a "
        "locked collection",
        fallback}},
      {"nothing anywhere",
       std::nullopt,
       false,
       {{"google", "g"}},
       std::nullopt,
       {fetching, "DEBUG: Password lookup failed: No matching entry found in secure storage"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app(default_config(), c.cache);
    if (c.item) app.secrets.items[{"pendra", "openai_api_key"}] = *c.item;
    if (c.store_fails) app.secrets.fail_all = LOCKED;
    CapturedStdout out;
    EXPECT_EQ(fetch_api_key(app.handle, "openai"), c.key);
    EXPECT_EQ(out.lines(), c.lines);
    // The cache is unchanged in every case, even when the store's key differs from the cached one.
    EXPECT_EQ(*app.state().api_keys.lock(), c.cache);
  }
}

TEST(LoadStartupKey, ReadsTheConfiguredProviderElseTheLegacyKeyAndClearsIt) {
  struct Case {
    const char* name;
    std::string provider;
    std::optional<std::string> item;
    bool store_fails;
    std::optional<std::string> legacy;
    std::optional<std::string> key;
    std::string line;
  };
  // The item is always seeded under openai's account, so only the "openai" cases can find it.
  // google and an empty provider read other accounts and fall back to the legacy key.
  const std::vector<Case> cases = {
      {"stored key wins", "openai", "sk-store", false, "sk-legacy", "sk-store",
       "DEBUG: Loaded API key for openai from keychain"},
      {"empty stored key still wins", "openai", "", false, "sk-legacy", "",
       "DEBUG: Loaded API key for openai from keychain"},
      {"no item: legacy", "openai", std::nullopt, false, "sk-legacy", "sk-legacy",
       "DEBUG: Failed to get password from keychain: No matching entry found in secure storage"},
      {"store fails, no legacy", "openai", "sk-store", true, std::nullopt, std::nullopt,
       "DEBUG: Failed to get password from keychain: Couldn't access platform secure storage: Cannot create an "
       "item in a locked collection"},
      {"the configured provider only", "google", std::nullopt, false, "sk-legacy", "sk-legacy",
       "DEBUG: Failed to get password from keychain: No matching entry found in secure storage"},
      {"an empty provider reads the account _api_key", "", std::nullopt, false, "sk-legacy", "sk-legacy",
       "DEBUG: Failed to get password from keychain: No matching entry found in secure storage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeSecretStore secrets;
    if (c.item) secrets.items[{"pendra", "openai_api_key"}] = *c.item;
    if (c.store_fails) secrets.fail_all = LOCKED;
    AppConfig config = default_config();
    config.provider = c.provider;
    config.api_key = c.legacy;
    CapturedStdout out;
    EXPECT_EQ(load_startup_key(config, secrets), c.key);
    EXPECT_THAT(out.lines(), ElementsAre(c.line));
    // Whatever the outcome, the legacy key is cleared from the config.
    EXPECT_EQ(config.api_key, std::nullopt);
  }
}

TEST(ApiKeys, NoLineEverHoldsTheKey) {
  const std::string key = "sk-test-0123456789abcdef";
  // The cache starts with the key, so the fetch made while the store fails still returns it.
  TestApp app(default_config(), {{"openai", key}});
  CapturedStdout out;
  AppConfig config = default_config();
  config.api_key = key;
  (void)load_startup_key(config, app.secrets);
  ASSERT_TRUE(save_api_key(app.handle, "openai", key).ok());
  EXPECT_EQ(get_api_key(app.handle, "openai"), key);
  EXPECT_EQ(fetch_api_key(app.handle, "openai"), key);
  app.secrets.fail_all = LOCKED;
  EXPECT_EQ(fetch_api_key(app.handle, "openai"), key);
  auto refused = save_api_key(app.handle, "openai", key);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), Not(HasSubstr(key)));
  EXPECT_THAT(out.text(), Not(HasSubstr(key)));
  // A 10-character run from the middle of the key is checked too, so a key that is only partly
  // masked would still be caught.
  EXPECT_THAT(out.text(), Not(HasSubstr("0123456789")));
  // A refused save must not raise a user notice either.
  EXPECT_THAT(app.shell.notices(), IsEmpty());
}

// A secure store whose reads wait until the test lets them answer, as one behind an unlock prompt does.
class HeldSecretStore final : public SecretStore {
 public:
  // The read counts itself as waiting and notifies before blocking, so read_waiting() can see it.
  // If no answer comes within patience, the read fails.
  SecretResult<std::string> read(std::string_view, std::string_view) override {
    std::unique_lock lock(mutex_);
    ++reads_waiting_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, test::patience, [this] { return answered_; })) {
      return fail_with(SecretError{SecretErrorKind::platform_failure, "nobody answered the read"});
    }
    return std::string("sk-after-the-prompt");
  }
  SecretResult<Done> write(std::string_view, std::string_view, std::string_view) override { return Done{}; }
  SecretResult<Done> remove(std::string_view, std::string_view) override { return Done{}; }

  bool read_waiting() {
    std::lock_guard lock(mutex_);
    return reads_waiting_ > 0;
  }
  void answer() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_waiting_ = 0;
  bool answered_ = false;
};

TEST(StartupKeyRead, StartUpGoesOnWhileTheStoreWaitsAndTheKeyIsCachedWhenItAnswers) {
  HeldSecretStore secrets;
  auto state = std::make_shared<AppState>(default_config(), KeyMap{}, nullptr);
  start_startup_key_read(state, default_config(), secrets);  // returns with the read still waiting
  ASSERT_TRUE(test::eventually([&] { return secrets.read_waiting(); }));
  // The cache is still empty while the read waits, which shows start-up returned without the key.
  EXPECT_TRUE(state->api_keys.lock()->empty());

  bool cached = false;
  {
    CapturedStdout quiet;  // the read's own line
    secrets.answer();
    // The cache fills only after the answer, at a moment the test does not control, so it is
    // polled.
    cached = test::eventually([&] { return state->api_keys.lock()->contains("openai"); });
  }
  ASSERT_TRUE(cached);
  EXPECT_EQ(state->api_keys.lock()->at("openai"), "sk-after-the-prompt");
}

// A late answer of start-up's read never undoes what a command did to the cache meanwhile.
TEST(StartupKeyRead, TheAnswerNeverOverridesACommandsChange) {
  struct Case {
    const char* name;
    std::function<void(TestApp&)> meanwhile;
    std::optional<std::string> answer;
    KeyMap cache_after;
  };
  // "the page read an empty stored key" expects an empty cache: get's removal counts as a change,
  // so "sk-startup" is not put back. "no key found" and "an empty key" leave the cache empty as
  // well.
  const std::vector<Case> cases = {
      {"nothing happened meanwhile", [](TestApp&) {}, "sk-startup", {{"openai", "sk-startup"}}},
      {"no key found", [](TestApp&) {}, std::nullopt, {}},
      {"an empty key", [](TestApp&) {}, "", {}},
      {"the user saved a key",
       [](TestApp& app) { (void)save_api_key(app.handle, "openai", "sk-saved"); },
       "sk-startup",
       {{"openai", "sk-saved"}}},
      {"the user deleted the key",
       [](TestApp& app) { (void)save_api_key(app.handle, "openai", ""); },
       "sk-startup",
       {}},
      {"the page read an empty stored key",
       [](TestApp& app) {
         app.secrets.items[{"pendra", "openai_api_key"}] = "";
         (void)get_api_key(app.handle, "openai");
       },
       "sk-startup",
       {}},
      {"the page read a newer stored key",
       [](TestApp& app) {
         app.secrets.items[{"pendra", "openai_api_key"}] = "sk-newer";
         (void)get_api_key(app.handle, "openai");
       },
       "sk-startup",
       {{"openai", "sk-newer"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    {
      CapturedStdout quiet;  // the commands' lines
      c.meanwhile(app);
    }
    // The late answer comes here, after meanwhile has run; with nothing done meanwhile it fills
    // the cache.
    fill_startup_key(app.state(), "openai", c.answer);
    EXPECT_EQ(*app.state().api_keys.lock(), c.cache_after);
  }
}

}  // namespace
}  // namespace pendra
