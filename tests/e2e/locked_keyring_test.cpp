// with-session: --tray
// A login keyring that is locked at start-up, as auto-login desktops leave it, with the desktop's real
// prompter: the tray and the hotkeys come up while the unlock prompt waits for the user; the prompt stays
// the user's for as long as they take, and the keyring daemon survives; the password typed into it unlocks
// the key that a press then sends. One dismissal answers every read of the key that was out (start-up's,
// the settings page's), and a press after it asks once more, its dismissal ending in the setup notice.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/secret_answer_limit.h"
#include "support/keyring.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/screen.h"
#include "support/text_field.h"
#include "support/waiting.h"
#include "support/web_driver.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::UnlockPrompter;

constexpr const char* STORED_KEY = "sk-behind-the-lock";
constexpr const char* READ_AT_START = "DEBUG: Loaded API key for openai from keychain";
constexpr const char* START_READ_FAILED = "DEBUG: Failed to get password from keychain: ";
constexpr const char* DISMISSED = "Couldn't access platform secure storage: The unlock prompt was dismissed";
// How long after a dismissal a prompt that follows it would have come: one came within about 1.2 s.
constexpr auto PROMPT_AFTER_DISMISSAL = 5s;

// Whether no unlock prompt shows during the whole time.
bool no_prompt_for(std::chrono::seconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    if (UnlockPrompter::showing()) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

int lines_starting(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.starts_with(prefix) ? 1 : 0;
  return count;
}

class LockedKeyring : public ::testing::Test {
 protected:
  // One of each for the whole suite: the stub's port and GTK's thread are taken once per process.
  static void SetUpTestSuite() {
    gtk_ = std::make_unique<test::GtkThread>();
    stub_ = std::make_unique<test::ProviderStub>(PENDRA_E2E_PROVIDER_PORT);
  }
  static void TearDownTestSuite() {
    stub_.reset();
    gtk_.reset();
  }

  void SetUp() override {
    test::store_api_key("openai_api_key", STORED_KEY);
    daemon_ = test::restart_keyring_locked();
    ASSERT_GT(daemon_, 0);
  }

  // Starts Pendra and checks that its tray icon and five hotkeys are up while its start-up key read still
  // waits on the unlock prompt.
  void start_pendra() {
    const auto exec = std::chrono::steady_clock::now();
    program_.emplace(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
    ASSERT_TRUE(program_->wait_until_ready()) << program_->output();
    const auto ready = std::chrono::steady_clock::now();
    const std::string at_ready = program_->output();
    EXPECT_EQ(lines_starting(at_ready, "DEBUG: Registered Option+"), 5) << at_ready;
    EXPECT_EQ(at_ready.find(READ_AT_START), std::string::npos) << "start-up waited for the keyring";
    EXPECT_EQ(at_ready.find(START_READ_FAILED), std::string::npos) << "start-up waited for the keyring";
    std::cout << "Exec to hotkey receiver with the keyring locked: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(ready - exec).count() << " ms\n";
    EXPECT_TRUE(eventually([&] { return screen_.tray_icon_centre().has_value(); }));
    ASSERT_TRUE(eventually(UnlockPrompter::showing)) << program_->output();
  }

  static inline std::unique_ptr<test::GtkThread> gtk_;
  static inline std::unique_ptr<test::ProviderStub> stub_;
  UnlockPrompter prompter_;
  test::Screen screen_;
  std::optional<test::RunningProgram> program_;
  pid_t daemon_ = -1;
};

TEST_F(LockedKeyring, ThePromptWaitsForTheUserAndItsPasswordUnlocksTheKey) {
  start_pendra();

  // The user comes back well after every time limit of ours (this program's, read from the object it links);
  // the prompt is still theirs to answer.
  std::this_thread::sleep_for(secret_service_answer_limit() + 5s);
  EXPECT_TRUE(test::keyring_serves(daemon_)) << "the keyring daemon ended";
  EXPECT_TRUE(UnlockPrompter::showing()) << program_->output();
  EXPECT_FALSE(program_->printed("did not answer")) << program_->output();

  UnlockPrompter::unlock();
  ASSERT_TRUE(eventually([&] { return program_->printed(READ_AT_START); })) << program_->output();

  stub_->push(test::StubReply::json(test::openai_reply("Unlocked and rewritten.").dump()));
  test::TextField field(*gtk_);
  field.select_all_of("rewrite me once unlocked");
  test::press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "Unlocked and rewritten."; })) << program_->output();
  ASSERT_EQ(stub_->requests().size(), 1u);
  EXPECT_EQ(stub_->requests()[0].header("Authorization"), std::string("Bearer ") + STORED_KEY);
  EXPECT_TRUE(test::keyring_serves(daemon_));
}

TEST_F(LockedKeyring, OneDismissalAnswersEveryReadOfTheKeyAndAPressAsksOnce) {
  const std::size_t requests_before = stub_->requests().size();
  test::DrivenProgram run(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(run.start()) << run.failure();
  ASSERT_TRUE(eventually(UnlockPrompter::showing)) << run.failure();
  // The settings page reads the key as it loads: that read is out beside start-up's, under its prompt.
  ASSERT_TRUE(run.page->shows("//div[normalize-space()='Loading...']", test::FIRST_PAINT)) << run.failure();

  UnlockPrompter::dismiss();
  ASSERT_TRUE(eventually([&] { return run.program->printed(START_READ_FAILED); })) << run.failure();
  EXPECT_TRUE(run.program->printed(std::string(START_READ_FAILED) + DISMISSED)) << run.failure();
  // The same answer reached the page, which shows the settings; no prompt follows the dismissal.
  EXPECT_TRUE(run.page->shows(test::with_text("h3", "Automation Actions"))) << run.failure();
  EXPECT_TRUE(no_prompt_for(PROMPT_AFTER_DISMISSAL)) << "a second prompt after one dismissal";

  // A press asks for the key: one prompt, whose dismissal ends in the setup notice.
  test::TextField field(*gtk_);
  field.select_all_of("no key for this");
  test::press_option_p();
  ASSERT_TRUE(eventually(UnlockPrompter::showing)) << run.failure();
  UnlockPrompter::dismiss();
  const std::string notice = "\"openai Setup Required\" \"Please enter your openai API Key in Settings.\"";
  ASSERT_TRUE(eventually([&] { return test::notification_log().find(notice) != std::string::npos; })) << run.failure();
  EXPECT_TRUE(run.program->printed(std::string("DEBUG: Password lookup failed: ") + DISMISSED)) << run.failure();
  EXPECT_TRUE(no_prompt_for(PROMPT_AFTER_DISMISSAL)) << "the press asked twice";
  EXPECT_EQ(stub_->requests().size(), requests_before) << "nothing was sent";
  EXPECT_TRUE(test::keyring_serves(daemon_)) << "the keyring daemon ended";
}

}  // namespace
}  // namespace pendra
