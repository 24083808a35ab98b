// with-session: --tray
// A first run while another X client holds one of the default hotkeys (Alt+F), through the real page in
// the real settings window: the conflict notice names the key as the keyboard does, the wizard still
// finishes, later saves go through, and moving the action to a free key gives it its hotkey.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/running_program.h"
#include "support/screen.h"
#include "support/settings_page.h"
#include "support/us_keys.h"
#include "support/waiting.h"
#include "support/web_driver.h"

namespace pendra {
namespace {

using test::eventually;
using test::notification_log;
using test::saved_settings;
using test::toast;
using test::with_text;

using test::ALT_MASK;
using test::F_KEY;
using test::J_KEY;

const std::string INFORMAL_HOTKEY_FIELD = "//input[@id='hotkey-polish_informal']";

// Something inside the card of "Polish, Informal", in view or in edit mode.
std::string informal_card(const std::string& inside) {
  return test::action_card("Polish, Informal", "polish_informal", inside);
}

bool notified(const std::string& text) {
  return eventually([&] { return notification_log().find(text) != std::string::npos; });
}

TEST(FirstRunWithAHeldHotkey, FinishesSavesAndMovesTheHeldActionToAFreeKey) {
  test::Screen screen;
  screen.hold_key(F_KEY, ALT_MASK);

  test::DrivenProgram run(PENDRA_E2E_PROGRAM);
  ASSERT_TRUE(run.start()) << run.failure();
  test::WebDriver* page = run.page.get();
  ASSERT_TRUE(page->shows(with_text("h1", "Welcome to Pendra"), test::FIRST_PAINT)) << run.failure();
  EXPECT_TRUE(run.program->printed("DEBUG: Failed to register hotkey Option+F: "));
  EXPECT_TRUE(notified("Polish, Informal (Alt+F)")) << notification_log();

  ASSERT_TRUE(page->click(with_text("button", "Get Started"))) << page->last_error();
  ASSERT_TRUE(page->shows(with_text("h1", "How it Works"))) << page->last_error();
  ASSERT_TRUE(page->click(with_text("button", "Next"))) << page->last_error();
  ASSERT_TRUE(page->shows(with_text("h1", "Almost Done"))) << page->last_error();
  ASSERT_TRUE(page->click(with_text("button", "Finish Setup"))) << page->last_error();
  ASSERT_TRUE(page->shows(toast("Saved"))) << page->last_error() << run.failure();
  EXPECT_EQ(saved_settings()["onboarding_completed"], true);
  EXPECT_EQ(saved_settings()["actions"][1]["hotkey"], "Option+F");

  // Any later save goes through as well, the dark-mode switch's among them.
  ASSERT_TRUE(page->click("//button[@title='Toggle dark mode']")) << page->last_error();
  ASSERT_TRUE(page->shows("//div[contains(@class,'theme-dark')]")) << page->last_error();
  EXPECT_TRUE(eventually([] { return saved_settings()["dark_mode"] == true; }));
  EXPECT_FALSE(page->displayed("//div[contains(@class,'status-toast error')]"));

  // On the Actions tab the held action moves to a free key, which is its hotkey from then on.
  ASSERT_TRUE(page->gone(toast("Saved")));
  ASSERT_TRUE(page->click("//button[@role='tab' and normalize-space()='Actions']")) << page->last_error();
  EXPECT_TRUE(page->shows(informal_card("//span[@class='hotkey-badge' and normalize-space()='Alt+F']")));
  ASSERT_TRUE(page->click(informal_card("//button[normalize-space()='Edit']"))) << page->last_error();
  ASSERT_TRUE(page->replace(INFORMAL_HOTKEY_FIELD, "Alt+J")) << page->last_error();
  ASSERT_TRUE(page->click(informal_card("//button[normalize-space()='Save']"))) << page->last_error();
  ASSERT_TRUE(page->shows(toast("Saved"))) << page->last_error() << run.failure();
  EXPECT_EQ(saved_settings()["actions"][1]["hotkey"], "Alt+J");
  test::run_command("xdotool key alt+" + std::to_string(J_KEY));
  EXPECT_TRUE(notified("\"Working on 'Polish, Informal'...\"")) << notification_log() << run.failure();
}

}  // namespace
}  // namespace pendra
