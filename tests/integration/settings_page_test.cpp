// The embedded settings page in the real WebKitGTK window under Xvfb, answered by the program's own
// command handler over a fresh state: what the page receives, and what it shows on this platform.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/config.h"
#include "shell/gtk_shell.h"
#include "shell/shell_window.h"
#include "support/fakes.h"
#include "support/waiting.h"
#include "support/web_page.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::pump_until;

// One shell, window and state are built once for the whole suite, so whatever a test changes in
// the page, such as the wizard step, is still there for the tests after it.
class SettingsPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fakes are wired into `desktop` before build, which receives `desktop` and reaches
    // secrets, accessibility and clock only through these pointers.
    desktop.secrets = &secrets;
    desktop.accessibility = &accessibility;
    desktop.clock = &clock;
    ShellBuilder builder;
    // The defaults: onboarding not completed, so the page opens on its wizard.
    builder.states().manage(
        std::make_shared<AppState>(default_config(), std::map<std::string, std::string>{}, nullptr));
    // Commands go to the program's own invoke_handler, and the setup hook does nothing but
    // succeed.
    builder.on_command(invoke_handler).on_setup([](const AppHandle&) { return done(); });
    auto built = builder.build(build_context().value(), desktop);
    ASSERT_TRUE(built.ok()) << built.error();
    shell = std::move(built).value();
    ASSERT_TRUE(shell->launch().ok());
    window = shell->find_window("main");
    ASSERT_TRUE(window);
    // The suite starts only once the page has rendered its onboarding container, so each test
    // begins with the wizard on screen.
    ASSERT_TRUE(pump_until([] {
      return page("return document.querySelector('.onboarding-container') !== null;") == json{{"value", true}};
    }));
  }

  static void TearDownTestSuite() {
    // The window is released before the shell that created it.
    window.reset();
    shell.reset();
  }

  static json page(const std::string& body) { return test::run_in_page(window->web_view(), body); }

  // Static inline storage outlives every test, so the pointers held in `desktop` stay valid until
  // the suite is torn down.
  static inline test::FakeSecretStore secrets;
  static inline test::FakeAccessibility accessibility;
  static inline test::FakeClock clock;
  static inline Desktop desktop;
  static inline std::unique_ptr<GtkShell> shell;
  static inline std::shared_ptr<GtkShellWindow> window;
};

TEST_F(SettingsPage, AnswersArriveWithTheirKeysInTheRecordsOrder) {
  // Object.keys follows insertion order, so comparing the arrays checks the order in which each
  // answer's keys were serialised, not just which keys are present.
  const json keys = page(R"(
    const config = await window.__PENDRA__.invoke("get_config");
    const diagnostics = await window.__PENDRA__.invoke("get_diagnostics");
    return {
      config: Object.keys(config),
      actions: config.actions.map((action) => Object.keys(action).join()),
      diagnostics: Object.keys(diagnostics),
    };)")["value"];
  EXPECT_EQ(keys["config"], json({"config_version", "provider", "model", "api_key", "preview_before_paste", "dark_mode",
                                  "onboarding_completed", "actions"}));
  // The default config holds five actions, each serialised with the keys id, name, hotkey and
  // prompt in that order.
  EXPECT_EQ(keys["actions"], json(std::vector<std::string>(5, "id,name,hotkey,prompt")));
  EXPECT_EQ(keys["diagnostics"],
            json({"hotkey_manager_ready", "configured_actions", "registered_hotkeys", "hotkey_triggers",
                  "no_selection_errors", "rewrite_successes", "rewrite_failures", "timeout_failures", "avg_latency_ms",
                  "p50_latency_ms", "p95_latency_ms"}));
}

TEST_F(SettingsPage, TheWizardTeachesTheAltKeysThatTheDefaultHotkeysAreOn) {
  // Clicks the first button under .controls to move the wizard on, then waits until its feature
  // list is rendered.
  page(R"(document.querySelector(".controls button").click();)");
  ASSERT_TRUE(pump_until([] {
    return page("return document.querySelector('.feature-list') !== null;") == json{{"value", true}};
  }));
  const json shown = page(R"(
    const texts = (selector) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
    return {keys: texts(".key-cap"), shortcuts: texts(".feature-list strong")};)")["value"];
  // Texts are collected in document order, so both the key caps and the shortcut names must appear
  // exactly in this sequence.
  EXPECT_EQ(shown["keys"], json({"Select Text", "Alt", "P"}));
  EXPECT_EQ(shown["shortcuts"], json({"Alt+P", "Alt+F", "Alt+G"}));
}

}  // namespace
}  // namespace pendra
