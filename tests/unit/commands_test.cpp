/*
 * Drives invoke_handler through a TestApp's handle to check the command names, argument errors and
 * answers the page relies on. These include the exact key order of the configuration record and
 * the rule that it never carries an API key. The table of commands shared with the page's tests,
 * the accessibility calls and the diagnostics payload are checked too, with its latency mean and
 * percentiles over the samples that record_latency stores.
 */
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/diagnostics_payload.h"
#include "support/fakes.h"
#include "support/scratch.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::TestApp;

class Commands : public ::testing::Test {
 protected:
  CommandAnswer call(std::string_view name, json arguments = json::object()) {
    return invoke_handler(app_.handle, name, arguments);
  }
  std::string error_of(std::string_view name, json arguments) {
    auto answer = call(name, std::move(arguments));
    // An unknown command or a success counts as a test failure; the empty string returned then
    // keeps the caller's find checks working.
    EXPECT_TRUE(answer.has_value() && !answer->ok()) << name;
    return answer && !answer->ok() ? answer->error() : "";
  }

  TestApp app_;
};

TEST_F(Commands, NamesMatchExactly) {
  // Case, a trailing space, camel case and the empty name each miss, since lookup is by the exact
  // string.
  for (const char* name : {"Get_Config", "get_config ", "getConfig", "", "unknown"}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
  EXPECT_TRUE(call("get_config").has_value());
}

// The keys of an answer's object, in the order in which they reach the page.
std::vector<std::string> keys_of(const CommandValue& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(Commands, GetConfigAnswersTheRecordInOrderWithoutAKey) {
  // A key in the stored configuration must still come back as null, and the dump check finds no
  // fragment of it anywhere in the answer.
  app_.state().config.lock()->api_key = "sk-should-not-leak";
  auto answer = call("get_config");
  ASSERT_TRUE(answer && answer->ok());
  const CommandValue& record = answer->value();
  EXPECT_EQ(keys_of(record),
            (std::vector<std::string>{"config_version", "provider", "model", "api_key", "preview_before_paste",
                                      "dark_mode", "onboarding_completed", "actions"}));
  ASSERT_EQ(record["actions"].size(), 5u);
  for (const auto& action : record["actions"]) {
    EXPECT_EQ(keys_of(action), (std::vector<std::string>{"id", "name", "hotkey", "prompt"}));
  }
  EXPECT_TRUE(record["api_key"].is_null());
  EXPECT_EQ(record.dump().find("sk-should-not"), std::string::npos);
}

TEST_F(Commands, ArgumentErrorsNameTheArgumentAndTheCommandAndRunNothing) {
  app_.state().api_keys.lock()->emplace("openai", "cached");
  // Each case lacks an argument, gives it the wrong type, or passes a partial newConfig; every
  // error must name its command.
  const std::pair<const char*, json> cases[] = {
      {"get_api_key", json::object()},
      {"get_api_key", {{"provider", 5}}},
      {"save_api_key", {{"provider", "openai"}}},
      {"save_api_key", {{"provider", "openai"}, {"key", nullptr}}},
      {"perform_paste", {{"text", false}}},
      {"save_config", {{"newConfig", {{"provider", "openai"}}}}},
  };
  for (const auto& [name, arguments] : cases) {
    const std::string error = error_of(name, arguments);
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  EXPECT_NE(error_of("save_config", {{"newConfig", {{"provider", "openai"}}}}).find("missing field `model`"),
            std::string::npos);
  // The cached key, the secrets store and the clipboard are all untouched, so no handler ran once
  // its arguments failed to parse.
  EXPECT_EQ(app_.state().api_keys.lock()->at("openai"), "cached");
  EXPECT_TRUE(app_.secrets.calls.empty());
  EXPECT_TRUE(app_.clipboard.writes.empty());
}

// The table of commands and their arguments that the page's fake bridges keep to: each command is the
// handler's, and each argument named there is one the handler needs (without it, the error names it).
TEST_F(Commands, ThePagesTableOfCommandsIsTheHandlers) {
  const json table = json::parse(test::read_file(PENDRA_TEST_SOURCE_DIR "/../page/src/test/commands.json"));
  ASSERT_FALSE(table.empty());
  for (const auto& [name, arguments] : table.items()) {
    if (arguments.empty()) {
      EXPECT_TRUE(call(name).has_value()) << name;
      continue;
    }
    // Each argument is left out in turn while the rest are given as the string x, so the error
    // must name exactly the one left out.
    for (const auto& left_out : arguments) {
      json given = json::object();
      for (const auto& argument : arguments) {
        if (argument != left_out) given[argument.get<std::string>()] = "x";
      }
      const std::string error = error_of(name, given);
      EXPECT_NE(error.find("missing required key " + left_out.get<std::string>()), std::string::npos)
          << name << ": " << error;
    }
  }
}

TEST_F(Commands, AccessibilityCommandsAskTheDesktop) {
  app_.accessibility.trusted = false;
  // With the desktop reporting untrusted, the command answers false; opening the settings answers
  // null and is counted once.
  EXPECT_EQ(call("check_accessibility")->value(), CommandValue(false));
  EXPECT_TRUE(call("open_accessibility_settings")->value().is_null());
  EXPECT_EQ(app_.accessibility.opened, 1);
}

TEST_F(Commands, DiagnosticsRightAfterStartUp) {
  auto answer = call("get_diagnostics");
  ASSERT_TRUE(answer && answer->ok());
  // The five actions come from the default configuration, and with no samples the three latency
  // figures are null, not zero.
  const auto expected = CommandValue::parse(R"({"hotkey_manager_ready": false, "configured_actions": 5,
      "registered_hotkeys": 0, "hotkey_triggers": 0, "no_selection_errors": 0, "rewrite_successes": 0,
      "rewrite_failures": 0, "timeout_failures": 0, "avg_latency_ms": null, "p50_latency_ms": null,
      "p95_latency_ms": null})");
  EXPECT_EQ(answer->value(), expected);
  EXPECT_EQ(keys_of(answer->value()), keys_of(expected));
}

TEST(Percentile, RoundsHalvesAwayFromZero) {
  struct Case {
    std::vector<std::uint64_t> samples;
    std::uint64_t mean, p50, p95;
  };
  std::vector<std::uint64_t> eleven(11), twelve(12);
  for (std::uint64_t i = 0; i < 12; ++i) {
    if (i < 11) eleven[i] = i + 1;
    twelve[i] = i + 1;
  }
  // The expected values fit a mean truncated toward zero ({1, 2} gives 1, and one to twelve gives
  // 78/12 = 6). They also fit a percentile index of p times (n - 1) rounded half away from zero:
  // for twelve samples, 0.5 x 11 = 5.5 becomes index 6, the value 7, and 0.95 x 11 = 10.45 becomes
  // index 10, the value 11.
  const Case cases[] = {
      {{100, 300}, 200, 300, 300},
      {{10, 20, 30, 40}, 25, 30, 40},
      {{7}, 7, 7, 7},
      {{1, 2}, 1, 2, 2},
      {eleven, 6, 6, 11},
      {twelve, 6, 7, 11},
  };
  for (const auto& c : cases) {
    TestApp app;
    for (auto s : c.samples) record_latency(app.state().metrics.lock()->latency_samples_ms, s);
    const auto payload = diagnostics_payload(app.state());
    EXPECT_EQ(payload["avg_latency_ms"], c.mean);
    EXPECT_EQ(payload["p50_latency_ms"], c.p50);
    EXPECT_EQ(payload["p95_latency_ms"], c.p95);
  }
}

TEST(Percentile, SortsACopyAndKeepsTheStoredOrder) {
  TestApp app;
  for (std::uint64_t s : {30, 10, 20}) record_latency(app.state().metrics.lock()->latency_samples_ms, s);
  // The median 20 needs sorting, yet the stored samples keep their arrival order, so the sort
  // works on a copy.
  EXPECT_EQ(diagnostics_payload(app.state())["p50_latency_ms"], 20u);
  EXPECT_EQ(app.state().metrics.lock()->latency_samples_ms, (std::vector<std::uint64_t>{30, 10, 20}));
}

}  // namespace
}  // namespace pendra
