// The secret store against a real gnome-keyring on a private session bus, and next to secret-tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "app/api_keys.h"
#include "platform/desktop.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/keyring.h"

namespace pendra {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::vector<std::string> ITEM = {"service", "pendra", "account", "openai_api_key"};

// Runs secret-tool with the arguments, feeding it `input`; its standard output, or nullopt when it failed.
std::optional<std::string> secret_tool(const std::string& arguments, const std::string& input = "") {
  // With no input, the pipe is opened for reading and only stderr is discarded. With input, it is
  // opened for writing and both streams are discarded, so the returned output is then empty.
  FILE* pipe = popen(("secret-tool " + arguments + (input.empty() ? " 2>/dev/null" : " >/dev/null 2>&1")).c_str(),
                     input.empty() ? "r" : "w");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  if (input.empty()) {
    char buffer[4096];
    // Reads until fread returns 0 and appends only `count` bytes each time, so output longer than
    // the buffer and multibyte text arrive whole.
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  } else {
    fwrite(input.data(), 1, input.size(), pipe);
  }
  // pclose gives the command's exit status. Any non-zero status turns into nullopt, which the
  // tests compare with std::nullopt when an item must be absent.
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  // Each result is ignored because removing an absent item fails with no_entry, as the Delete test
  // shows.
  void SetUp() override {
    // Each test starts from an empty set of Pendra items.
    for (const char* account : {"openai_api_key", "google_api_key", "nothing_api_key"}) {
      (void)store_->remove("pendra", account);
      (void)store_->remove("pendra", account);
    }
    // save_api_key and get_api_key reach the keyring only through this pointer, so it must be set
    // before any test body runs.
    app_.desktop.secrets = store_.get();
  }

  // Members are built in declaration order, so store_ exists before app_ takes its pointer in
  // SetUp.
  std::unique_ptr<SecretStore> store_ = make_desktop_secret_store();
  test::TestApp app_;
};

TEST_F(SecretServiceTest, SavedKeyIsFoundByAReopenedStoreAndBySecretTool) {
  // The key mixes ASCII, Cyrillic and an emoji, so the round trip checks that multibyte UTF-8
  // comes back byte for byte.
  ASSERT_TRUE(save_api_key(app_.handle, "openai", "sk-saved ключ 🔑").ok());
  store_.reset();

  auto reopened = make_desktop_secret_store();
  AppConfig config = default_config();
  config.api_key = "sk-legacy";
  test::CapturedStdout out;
  // The keyring value wins over the config's legacy "sk-legacy", and exactly one debug line is
  // logged.
  EXPECT_EQ(load_startup_key(config, *reopened), "sk-saved ключ 🔑");
  EXPECT_THAT(out.lines(), ElementsAre("DEBUG: Loaded API key for openai from keychain"));
  EXPECT_EQ(secret_tool("lookup service pendra account openai_api_key"), "sk-saved ключ 🔑");
  // The fixture owns the reopened store again, so it is destroyed with the fixture.
  store_ = std::move(reopened);
}

TEST_F(SecretServiceTest, AnItemSecretToolStoredIsReadAndReplacedInPlace) {
  // secret-tool store reads the secret from standard input, which the helper writes to.
  ASSERT_TRUE(secret_tool("store --label=Manual service pendra account openai_api_key", "sk-from-tool"));
  auto read = store_->read("pendra", "openai_api_key");
  ASSERT_TRUE(read.ok()) << read.error().description();
  EXPECT_EQ(read.value(), "sk-from-tool");

  ASSERT_TRUE(store_->write("pendra", "openai_api_key", "sk-replaced").ok());
  EXPECT_EQ(secret_tool("lookup service pendra account openai_api_key"), "sk-replaced");
  auto listing = secret_tool("search --all service pendra account openai_api_key");
  ASSERT_TRUE(listing);
  int items = 0;
  // Each item in the search listing begins with a line that starts with "[". Every "\n[" is
  // counted, plus one if the listing itself begins with "[". For example, "[/1]\n…\n[/2]\n…"
  // counts 1 + 1 = 2, and the write must leave a count of 1.
  for (std::size_t at = listing->find("\n["); at != std::string::npos; at = listing->find("\n[", at + 1)) ++items;
  if (listing->rfind('[', 0) == 0) ++items;
  EXPECT_EQ(items, 1) << *listing;
}

TEST_F(SecretServiceTest, DeleteRemovesTheItemAndAMissingItemIsNoErrorForSaveApiKey) {
  ASSERT_TRUE(store_->write("pendra", "openai_api_key", "sk-1").ok());
  ASSERT_TRUE(store_->remove("pendra", "openai_api_key").ok());
  auto read = store_->read("pendra", "openai_api_key");
  ASSERT_FALSE(read.ok());
  // A read of an absent item fails with this exact description, and secret-tool's lookup fails
  // too.
  EXPECT_EQ(read.error().description(), "No matching entry found in secure storage");
  EXPECT_EQ(secret_tool("lookup service pendra account openai_api_key"), std::nullopt);

  // A second remove reports the no_entry kind. save_api_key with an empty key for a provider that
  // never stored anything still succeeds, so a missing item is not an error at that level.
  auto again = store_->remove("pendra", "openai_api_key");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, SecretErrorKind::no_entry);
  EXPECT_TRUE(save_api_key(app_.handle, "nothing", "").ok());
}

TEST_F(SecretServiceTest, SaveApiKeyWithAnEmptyKeyDeletesTheStoredItem) {
  ASSERT_TRUE(save_api_key(app_.handle, "google", "g-key").ok());
  // The empty key deletes the stored item and also empties the in-memory api_keys map.
  ASSERT_TRUE(save_api_key(app_.handle, "google", "").ok());
  EXPECT_EQ(get_api_key(app_.handle, "google"), "");
  EXPECT_TRUE(app_.state().api_keys.lock()->empty());
}

TEST_F(SecretServiceTest, EmptyPasswordIsAKeyOfItsOwn) {
  // An empty secret is stored and read back as "". load_startup_key returns it instead of falling
  // back to "sk-legacy".
  ASSERT_TRUE(store_->write("pendra", "openai_api_key", "").ok());
  auto read = store_->read("pendra", "openai_api_key");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "");
  AppConfig config = default_config();
  config.api_key = "sk-legacy";
  EXPECT_EQ(load_startup_key(config, *store_), "");
}

TEST_F(SecretServiceTest, PasswordThatIsNotUtf8IsReportedAsSuch) {
  // The trailing bytes are not valid UTF-8, so the read fails with this description rather than
  // handing them back.
  ASSERT_TRUE(secret_tool("store --label=Binary service pendra account openai_api_key", "sk-\xff\xfe"));
  auto read = store_->read("pendra", "openai_api_key");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().description(), "Data is not UTF-8 encoded");
}

TEST_F(SecretServiceTest, ARestartedKeyringIsFoundAgainByTheNextCall) {
  ASSERT_TRUE(save_api_key(app_.handle, "openai", "sk-before").ok());  // connected to the first keyring
  test::restart_keyring();
  // The save after the restart must reach the new keyring without any reconnect call from the
  // test.
  auto saved = save_api_key(app_.handle, "openai", "sk-after");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(secret_tool("lookup service pendra account openai_api_key"), "sk-after");
  // The value secret-tool stores after the save is the one get_api_key returns, so the read goes
  // to the keyring rather than to the cached "sk-after".
  ASSERT_TRUE(secret_tool("store --label=Manual service pendra account openai_api_key", "sk-from-tool"));
  EXPECT_EQ(get_api_key(app_.handle, "openai"), "sk-from-tool");
}

// Account names are compared case-sensitively and the service is part of the match. The
// "Google_api_key" item is removed at the end because SetUp only clears the lowercase accounts.
TEST_F(SecretServiceTest, AccountsAreSeparate) {
  ASSERT_TRUE(store_->write("pendra", "openai_api_key", "o").ok());
  ASSERT_TRUE(store_->write("pendra", "Google_api_key", "G").ok());
  EXPECT_EQ(store_->read("pendra", "openai_api_key").value(), "o");
  EXPECT_EQ(store_->read("pendra", "Google_api_key").value(), "G");
  EXPECT_FALSE(store_->read("pendra", "google_api_key").ok());
  EXPECT_FALSE(store_->read("other", "openai_api_key").ok());
  (void)store_->remove("pendra", "Google_api_key");
}

}  // namespace
}  // namespace pendra
