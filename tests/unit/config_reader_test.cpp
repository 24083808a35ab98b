/*
 * Exercises read_config and config_text, which turn settings text, or an already parsed JSON
 * value, into an AppConfig and back. Accepted cases pair a record with a check lambda that runs
 * only after the read succeeds. Rejected cases pair a record with a fragment that the error
 * message must contain. The reader takes two forms: an object with named fields, and a positional
 * array of 4 to 8 values. The writer tests feed config_text output back through read_config.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/config.h"

namespace pendra {
namespace {

// A complete action object with all four fields, spliced into both array and object records below.
constexpr const char* MINIMAL_ACTION = R"({"id":"a","name":"A","hotkey":"Option+P","prompt":"p"})";

// Builds an object record holding config_version 2 and a model, the two fields most cases need,
// then appends members after a comma; record_with("") yields just those two fields and a closing
// brace.
std::string record_with(const std::string& members) {
  return "{\"config_version\": 2, \"model\": \"gpt-4o\"" + (members.empty() ? "" : ", " + members) + "}";
}

// Only model is required: the first case shows what the reader fills in for every other field,
// which is version 0, the "openai" provider, no api key, every flag false and no actions.
TEST(ConfigReader, AcceptedRecords) {
  struct Case {
    std::string text;
    // Called with the parsed config; each case checks only the fields it is about.
    std::function<void(const AppConfig&)> check;
  };
  const Case cases[] = {
      {R"({"model": "m"})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.config_version, 0u);
         EXPECT_EQ(c.provider, "openai");
         EXPECT_EQ(c.api_key, std::nullopt);
         EXPECT_FALSE(c.preview_before_paste || c.dark_mode || c.onboarding_completed);
         EXPECT_TRUE(c.actions.empty());
       }},
      {record_with(R"("theme": "dark", "theme": [1, {"x": 2}])"),  // unknown keys, even repeated, are skipped
       [](const AppConfig& c) { EXPECT_EQ(c.model, "gpt-4o"); }},
      {record_with(R"("api_key": "sk-legacy", "provider": "google")"),
       [](const AppConfig& c) {
         // A key read from the text is kept in the config, although the writer never emits it (see
         // WritesEscapesOnlyWhereJsonNeedsThem).
         EXPECT_EQ(c.api_key, "sk-legacy");
         EXPECT_EQ(c.provider, "google");
       }},
      {R"({"config_version": 4294967295, "model": "m"})",
       [](const AppConfig& c) { EXPECT_EQ(c.config_version, 4294967295u); }},
      {R"([2, "openai", "gpt-4o", null])",
       [](const AppConfig& c) {
         // Positional form: version, provider, model and api key come first; a four-value array
         // leaves the flags and the actions at their defaults.
         EXPECT_EQ(c.config_version, 2u);
         EXPECT_TRUE(c.actions.empty());
         EXPECT_FALSE(c.dark_mode);
       }},
      {std::string(R"([3, "google", "m", "k", true, true, true, [)") + MINIMAL_ACTION + R"(, ["i","n","h","p"]]])",
       [](const AppConfig& c) {
         // Eight values fill every field. The actions array may mix the object form with a
         // four-string array, read as id, name, hotkey and prompt in that order.
         EXPECT_EQ(c.config_version, 3u);
         EXPECT_TRUE(c.preview_before_paste && c.dark_mode && c.onboarding_completed);
         ASSERT_EQ(c.actions.size(), 2u);
         EXPECT_EQ(c.actions[1], (Action{"i", "n", "h", "p"}));
       }},
      {record_with(R"("actions": [{"prompt":"p","hotkey":"","name":"","id":"","extra":1,"extra":2}])"),
       [](const AppConfig& c) {
         // An action accepts empty strings for id, name and hotkey, and skips repeated unknown
         // keys just as the top level does.
         EXPECT_EQ(c.actions.at(0), (Action{"", "", "", "p"}));
       }},
      {record_with("") + " \t\r\n ", [](const AppConfig&) {}},  // white space after the record
      {R"({"model": "é/\u00e9\/"})", [](const AppConfig& c) { EXPECT_EQ(c.model, "é/é/"); }},
      {R"({"model": "m", "config_version": -0})", [](const AppConfig& c) { EXPECT_EQ(c.config_version, 0u); }},
  };
  for (const auto& c : cases) {
    auto read = read_config(std::string_view(c.text));
    // On failure the message shows the record and the reader's error together.
    ASSERT_TRUE(read.ok()) << c.text << "\n" << read.error();
    c.check(read.value());
  }
}

// Duplicates of known fields are refused while unknown ones are skipped. config_version must be a
// plain integer from 0 to 4294967295, so 2.0 and 2e0 fail even though their value is whole. Any
// non-space text after the record, including a second record, is a parse error, and so is empty
// input. Actions are counted from 1 in messages, and the array form must hold 4 to 8 values.
TEST(ConfigReader, RejectedRecordsSayWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"config_version": 2})", "missing field `model`"},
      {record_with(R"("actions": null)"), "invalid type for `actions`: null, expected an array of actions"},
      {record_with(R"("model": "again")"), "duplicate field `model`"},
      {record_with(R"("actions": [{"id":"a","id":"b","name":"","hotkey":"","prompt":""}])"),
       "duplicate field `id` in an action"},
      {R"({"config_version": 2, "model": "m",})", "parse error"},
      {"\xEF\xBB\xBF" + record_with(""), "byte-order mark"},
      {record_with("") + " x", "parse error"},
      {record_with("") + "{}", "parse error"},
      {R"({"config_version": 2.0, "model": "m"})", "a number with a fraction or exponent"},
      {R"({"config_version": 2e0, "model": "m"})", "a number with a fraction or exponent"},
      {R"({"config_version": -1, "model": "m"})", "a negative number"},
      {R"({"config_version": 4294967296, "model": "m"})", "0 to 4294967295"},
      {R"({"config_version": "2", "model": "m"})", "invalid type for `config_version`: a string"},
      {R"({"config_version": null, "model": "m"})", "invalid type for `config_version`: null"},
      {record_with(R"("provider": null)"), "invalid type for `provider`: null, expected a string"},
      {record_with(R"("dark_mode": 1)"), "invalid type for `dark_mode`: a number, expected true or false"},
      {record_with(R"("api_key": 5)"), "expected a string or null"},
      {record_with(R"("actions": [{"id":"a","name":"A","hotkey":"h"}])"), "action 1: missing field `prompt`"},
      {record_with(R"("actions": [{"name":"A"}])"), "action 1: missing field `id`"},
      {record_with(R"("actions": [["a","b","c"]])"), "action 1: invalid length 3"},
      {record_with(R"("actions": [["a","b","c",4]])"), "action 1: invalid type for `prompt`: a number"},
      {record_with(R"("actions": ["a"])"), "action 1: invalid type: a string"},
      {record_with(R"("actions": [{"id":1,"name":"A","hotkey":"h","prompt":"p"}])"), "invalid type for `id`"},
      {R"([2, "openai", "gpt-4o"])", "invalid length 3, expected an array of 4 to 8 values"},
      {R"([2, "openai", "gpt-4o", null, false, false, false, [], 9])", "invalid length 9"},
      {R"("settings")", "expected the settings as an object"},
      {"", "parse error"},
  };
  for (const auto& [text, fragment] : cases) {
    auto read = read_config(std::string_view(text));
    ASSERT_FALSE(read.ok()) << text;
    // Only a fragment is matched, so the wording around it may change without breaking the case.
    EXPECT_NE(read.error().find(fragment), std::string::npos) << text << "\n  gave: " << read.error();
  }
}

// The overload taking an nlohmann::json value applies the same rules: a record without model is
// still refused.
TEST(ConfigReader, ReadsThePagesJsonValueByTheSameRules) {
  auto value = nlohmann::json::parse(record_with(std::string(R"("actions": [)") + MINIMAL_ACTION + "]"));
  auto read = read_config(value);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().actions.size(), 1u);
  EXPECT_FALSE(read_config(nlohmann::json::parse(R"({"provider":"openai"})")).ok());
}

// Quotes, backslashes, control bytes, non-ASCII text and a four-byte emoji must all survive a
// write and a read unchanged.
TEST(ConfigWriter, EveryAcceptedRecordReadsBackTheSame) {
  AppConfig config = default_config();
  config.provider = "go\"og\\le";
  config.model = "line\nbreak\ttab\x01\x1f/é😀";
  config.config_version = 7;
  config.dark_mode = true;
  auto read = read_config(std::string_view(config_text(config)));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), config);
}

TEST(ConfigWriter, WritesEscapesOnlyWhereJsonNeedsThem) {
  AppConfig config;
  config.model = "\"\\/\b\f\n\r\t\x01\x1f é";
  config.api_key = "sk-never-written";
  const std::string text = config_text(config);
  EXPECT_NE(text.find(R"("model": "\"\\/\b\f\n\r\t\u0001\u001f é")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("api_key": null)"), std::string::npos);
  EXPECT_EQ(text.find("sk-never-written"), std::string::npos);
  EXPECT_NE(text.find(R"("actions": [])"), std::string::npos);
}

}  // namespace
}  // namespace pendra
