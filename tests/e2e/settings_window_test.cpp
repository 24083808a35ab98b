// with-session: --tray
// The whole system as a user meets it, through the real page in the real settings window (driven by
// WebKit's WebDriver): the first run's wizard and the key, a rewrite reviewed in the preview, an action
// moved to another hotkey, a hotkey another application holds, and a restart that keeps all of it.
// A screenshot of each step is kept under the build directory's artefacts/settings_window/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "support/occurrences.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/settings_page.h"
#include "support/text_field.h"
#include "support/us_keys.h"
#include "support/waiting.h"
#include "support/web_driver.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::choose_in_tray_menu;
using test::eventually;
using test::openai_reply;
using test::run_command;
using test::save_screenshot;
using test::saved_settings;
using test::StubReply;
using test::toast;
using test::with_text;

using test::ALT_MASK;
using test::F_KEY;
using test::J_KEY;
using test::K_KEY;
using test::P_KEY;

constexpr const char* SUITE = "settings_window";
constexpr const char* HOTKEY_EVENT = "DEBUG: Received Hotkey Event: ";
constexpr const char* KEY = "sk-e2e-typed-in-the-page";
constexpr const char* LEFT_ON_CLIPBOARD = "The rewritten text is on the clipboard.";

const std::string API_KEY_FIELD = "//input[@id='api-key']";
const std::string PREVIEW_BOX = "//label[normalize-space()='Show preview before pasting']/input";
const std::string REWRITTEN_FIELD = "//textarea[contains(@class,'editable')]";
const std::string HOTKEY_FIELD = "//input[@id='hotkey-polish_professional']";

// Something inside the card of the first action.
std::string card(const std::string& inside) {
  return test::action_card("Polish, Professional", "polish_professional", inside);
}

void press_alt(int keycode) {
  run_command("xdotool key alt+" + std::to_string(keycode));
}

std::string stored_key(const std::string& account) {
  return test::command_output("secret-tool lookup service pendra account " + account);
}

TEST(SettingsWindow, FirstRunPreviewRebindingAndRestartThroughThePage) {
  test::GtkThread gtk;
  test::ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  test::Screen screen;

  // 1. First run from an empty home: the wizard, then the key typed on the Settings tab.
  auto run = std::make_unique<test::DrivenProgram>(PENDRA_E2E_PROGRAM);
  ASSERT_TRUE(run->start()) << run->failure();
  test::WebDriver* page = run->page.get();
  ASSERT_TRUE(page->shows(with_text("h1", "Welcome to Pendra"), test::FIRST_PAINT)) << run->failure();
  EXPECT_TRUE(screen.settings_window_visible());
  save_screenshot(SUITE, "1-wizard");
  ASSERT_TRUE(page->click(with_text("button", "Get Started"))) << page->last_error();
  ASSERT_TRUE(page->shows(with_text("h1", "How it Works"))) << page->last_error();
  ASSERT_TRUE(page->click(with_text("button", "Next"))) << page->last_error();
  ASSERT_TRUE(page->shows(with_text("h1", "Almost Done"))) << page->last_error();
  ASSERT_TRUE(page->click(with_text("button", "Finish Setup"))) << page->last_error();
  ASSERT_TRUE(page->shows(toast("Saved"))) << page->last_error();
  EXPECT_TRUE(page->displayed("//button[@role='tab' and @aria-selected='true' and normalize-space()='Settings']"));
  EXPECT_TRUE(page->displayed(with_text("h3", "Global Settings")));
  EXPECT_EQ(saved_settings()["onboarding_completed"], true);
  // The toast goes 2 s after "Saved"; waited for, the next "Saved" is that of the next save.
  ASSERT_TRUE(page->gone(toast("Saved")));
  ASSERT_TRUE(page->type(API_KEY_FIELD, KEY)) << page->last_error();
  ASSERT_TRUE(page->click(with_text("button", "Save Changes"))) << page->last_error();
  ASSERT_TRUE(page->shows(toast("Saved"))) << page->last_error();
  save_screenshot(SUITE, "1-key-saved");
  EXPECT_EQ(stored_key("openai_api_key"), KEY);

  // 2. Preview on: the press shows the processing view, then the preview of both texts; the text as
  // edited there is pasted into the field.
  ASSERT_TRUE(page->gone(toast("Saved")));
  ASSERT_TRUE(page->click(PREVIEW_BOX)) << page->last_error();
  ASSERT_TRUE(page->click(with_text("button", "Save Changes"))) << page->last_error();
  ASSERT_TRUE(page->shows(toast("Saved"))) << page->last_error();
  EXPECT_EQ(saved_settings()["preview_before_paste"], true);
  screen.request_close();
  ASSERT_TRUE(eventually([&] { return !screen.settings_window_visible(); }));
  test::TextField field(gtk);
  {
    test::HeldReply reply(stub, StubReply::json(openai_reply("Polished by the model.").dump()));
    field.select_all_of("a sentence to polish");
    press_alt(P_KEY);
    ASSERT_TRUE(page->shows(with_text("h3", "Refining text..."))) << run->failure();
    EXPECT_TRUE(page->displayed(with_text("p", "Using OpenAI")));
    EXPECT_TRUE(screen.settings_window_visible());
    save_screenshot(SUITE, "2-processing");
  }
  ASSERT_TRUE(page->shows(with_text("h3", "Review Changes"))) << run->failure();
  EXPECT_TRUE(page->displayed("//div[@class='preview-box' and normalize-space()='a sentence to polish']"));
  EXPECT_EQ(page->property(REWRITTEN_FIELD, "value"), json("Polished by the model."));
  ASSERT_TRUE(page->type(REWRITTEN_FIELD, " Edited by hand.")) << page->last_error();
  save_screenshot(SUITE, "2-preview");
  // The user clicks into another window while the preview is up: the approved text still goes to its source.
  test::TextField other_field(gtk);
  ASSERT_TRUE(page->click(with_text("button", "Apply & Paste"))) << page->last_error();
  EXPECT_TRUE(eventually([&] { return field.text() == "Polished by the model. Edited by hand."; }))
      << field.text() << "\n"
      << run->failure();
  EXPECT_EQ(other_field.text(), "");
  EXPECT_FALSE(screen.settings_window_visible());
  save_screenshot(SUITE, "2-pasted");

  // The whole reply selected in the preview (which takes PRIMARY, and so the source's selection) and typed
  // over: the source ends with exactly the new text, or keeps its own with the notice.
  field.focus();
  stub.push(StubReply::json(openai_reply("Polished again.").dump()));
  field.select_all_of("another sentence");
  press_alt(P_KEY);
  ASSERT_TRUE(page->shows(with_text("h3", "Review Changes"))) << run->failure();
  ASSERT_TRUE(eventually([&] { return page->property(REWRITTEN_FIELD, "value") == json("Polished again."); }));
  ASSERT_TRUE(page->click(REWRITTEN_FIELD)) << page->last_error();
  run_command("xdotool key ctrl+a");
  run_command("xdotool type --delay 30 'EDITED TEXT'");
  ASSERT_TRUE(eventually([&] { return page->property(REWRITTEN_FIELD, "value") == json("EDITED TEXT"); }))
      << page->property(REWRITTEN_FIELD, "value").value_or(json()).dump();
  const std::size_t notices = test::occurrences(test::notification_log(), LEFT_ON_CLIPBOARD);
  ASSERT_TRUE(page->click(with_text("button", "Apply & Paste"))) << page->last_error();
  ASSERT_TRUE(eventually([&] {
    return field.text() == "EDITED TEXT" || test::occurrences(test::notification_log(), LEFT_ON_CLIPBOARD) > notices;
  })) << field.text()
      << "\n"
      << run->failure();
  if (field.text() != "EDITED TEXT") {
    EXPECT_EQ(field.text(), "another sentence") << "the approved text went in beside the old one";
    EXPECT_EQ(test::clipboard_text(), "EDITED TEXT");
  }
  std::printf("a selection made in the preview: %s\n",
              field.text() == "EDITED TEXT" ? "replaced in the source" : "the source unchanged, with the notice");

  // 3. The first action moves to Alt+K on the Actions tab; the preview, unticked on the Settings tab
  // and not saved there, is saved with it.
  choose_in_tray_menu(screen, 1);
  ASSERT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  ASSERT_TRUE(page->click(PREVIEW_BOX)) << page->last_error();
  ASSERT_TRUE(page->click("//button[@role='tab' and normalize-space()='Actions']")) << page->last_error();
  ASSERT_TRUE(page->click(card("//button[normalize-space()='Edit']"))) << page->last_error();
  ASSERT_TRUE(page->replace(HOTKEY_FIELD, "Alt+K")) << page->last_error();
  ASSERT_TRUE(page->gone(toast("Saved")));
  ASSERT_TRUE(page->click(card("//button[normalize-space()='Save']"))) << page->last_error();
  ASSERT_TRUE(page->shows(toast("Saved"))) << page->last_error();
  EXPECT_TRUE(page->displayed(card("//span[@class='hotkey-badge' and normalize-space()='Alt+K']")));
  save_screenshot(SUITE, "3-moved-to-alt-k");
  EXPECT_EQ(saved_settings()["actions"][0]["hotkey"], "Alt+K");
  EXPECT_EQ(saved_settings()["preview_before_paste"], false);

  // Alt+P is no hotkey any more: it reaches the field, which ignores it, and Pendra hears nothing of it.
  screen.request_close();
  ASSERT_TRUE(eventually([&] { return !screen.settings_window_visible(); }));
  field.focus();
  const std::size_t hotkey_events = test::occurrences(run->program->output(), HOTKEY_EVENT);
  press_alt(P_KEY);
  ASSERT_TRUE(eventually([&] {
    const auto presses = field.letter_presses();
    return std::any_of(presses.begin(), presses.end(), [](const test::FieldKeyPress& p) {
      return p.keycode == P_KEY && (p.modifiers & GDK_MOD1_MASK);
    });
  })) << "Alt+P did not reach the field\n"
      << run->failure();
  EXPECT_EQ(test::occurrences(run->program->output(), HOTKEY_EVENT), hotkey_events) << run->failure();
  // Alt+K rewrites.
  const auto rewrites_on = [&](int keycode, const std::string& reply) {
    stub.push(StubReply::json(openai_reply(reply).dump()));
    field.select_all_of("a sentence for " + reply);
    press_alt(keycode);
    return eventually([&] { return field.text() == reply; });
  };
  const std::size_t before = stub.requests().size();
  ASSERT_TRUE(rewrites_on(K_KEY, "Rewritten on Alt+K.")) << field.text() << "\n" << run->failure();
  ASSERT_EQ(stub.requests().size(), before + 1) << "Alt+P sent nothing";
  EXPECT_EQ(json::parse(stub.requests().back().body)["messages"][0]["content"], default_config().actions[0].prompt);

  // A hotkey another application holds is refused with the registrar's reason; the old ones stay.
  screen.hold_key(J_KEY, ALT_MASK);
  choose_in_tray_menu(screen, 1);
  ASSERT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  ASSERT_TRUE(page->click(card("//button[normalize-space()='Edit']"))) << page->last_error();
  ASSERT_TRUE(page->replace(HOTKEY_FIELD, "Alt+J")) << page->last_error();
  ASSERT_TRUE(page->click(card("//button[normalize-space()='Save']"))) << page->last_error();
  ASSERT_TRUE(
      page->shows("//div[@class='status-toast error' and starts-with(normalize-space(), "
                  "\"Error saving: Hotkey 'Alt+J' for action 'Polish, Professional' is unavailable:\")]"))
      << page->last_error() << run->failure();
  EXPECT_TRUE(page->displayed(card("//span[@class='hotkey-badge' and normalize-space()='Alt+K']")));
  save_screenshot(SUITE, "3-held-hotkey-refused");
  EXPECT_EQ(saved_settings()["actions"][0]["hotkey"], "Alt+K");
  screen.request_close();
  ASSERT_TRUE(eventually([&] { return !screen.settings_window_visible(); }));
  field.focus();
  EXPECT_TRUE(rewrites_on(K_KEY, "Still on Alt+K.")) << field.text() << "\n" << run->failure();
  EXPECT_TRUE(rewrites_on(F_KEY, "Still on Alt+F.")) << field.text() << "\n" << run->failure();
  EXPECT_EQ(json::parse(stub.requests().back().body)["messages"][0]["content"], default_config().actions[1].prompt);

  // 4. "Quit" from the tray, and a new start: no wizard, the window hidden, settings and key kept.
  choose_in_tray_menu(screen, 2);
  EXPECT_EQ(run->program->wait_for_exit(60s), 0) << run->failure();
  run = std::make_unique<test::DrivenProgram>(PENDRA_E2E_PROGRAM);
  ASSERT_TRUE(run->start()) << run->failure();
  page = run->page.get();
  EXPECT_FALSE(run->program->printed("DEBUG: New user detected."));
  EXPECT_FALSE(screen.settings_window_visible());
  choose_in_tray_menu(screen, 1);
  ASSERT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  ASSERT_TRUE(page->shows(with_text("h3", "Automation Actions"), test::FIRST_PAINT)) << run->failure();
  EXPECT_FALSE(page->displayed(with_text("h1", "Welcome to Pendra")));
  EXPECT_TRUE(page->displayed(card("//span[@class='hotkey-badge' and normalize-space()='Alt+K']")));
  save_screenshot(SUITE, "4-after-restart");
  ASSERT_TRUE(page->click("//button[@role='tab' and normalize-space()='Settings']")) << page->last_error();
  ASSERT_TRUE(page->shows(API_KEY_FIELD));
  EXPECT_TRUE(eventually([&] { return page->property(API_KEY_FIELD, "value") == json(KEY); }));
  EXPECT_EQ(page->property(PREVIEW_BOX, "checked"), json(false));
  EXPECT_EQ(stored_key("openai_api_key"), KEY);
  EXPECT_EQ(saved_settings()["onboarding_completed"], true);
}

}  // namespace
}  // namespace pendra
