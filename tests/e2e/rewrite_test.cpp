// with-session: --tray
// The whole program doing its job: a sentence selected in a real GTK window, Alt+P, the request at the
// providers' stand-in on loopback, and the reply pasted in its place; and the roads that end early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>

#include "app/config.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/rewrite_suite.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::clipboard_text;
using test::eventually;
using test::gemini_reply;
using test::notification_log;
using test::offer_clipboard;
using test::openai_reply;
using test::press_option_p;
using test::run_command;
using test::store_api_key;
using test::StubReply;
using ::testing::HasSubstr;

class Rewrite : public test::RewriteSuite<> {
 protected:
  std::size_t requests() const { return stub_->requests().size(); }
};

TEST_F(Rewrite, OpenAiRewritesTheSelectionAndRefusesWhatItCannotDo) {
  store_api_key("openai_api_key", "sk-e2e-openai");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);

  // Alt+P: the selection goes out with the first action's prompt, and the reply takes its place.
  stub_->push(StubReply::json(openai_reply("This is my sentence.").dump()));
  field.select_all_of("this is my sentense");
  press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "This is my sentence."; })) << field.text() << "\n"
                                                                                  << program.output();
  ASSERT_EQ(requests(), 1u);
  const auto request = stub_->requests()[0];
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-e2e-openai");
  const json body = json::parse(request.body);
  EXPECT_EQ(body["messages"][0]["content"], default_config().actions[0].prompt);
  EXPECT_EQ(body["messages"][1]["content"], "this is my sentense");
  EXPECT_EQ(body["model"], "gpt-4o");
  EXPECT_EQ(clipboard_text(), "This is my sentence.");
  EXPECT_THAT(notification_log(), HasSubstr("\"Working on 'Polish, Professional'...\""));

  // Nothing selected: no request, and the clipboard the user had is back.
  offer_clipboard("kept on the clipboard");
  field.select_all_of("");
  press_option_p();
  EXPECT_TRUE(eventually([] {
    return notification_log().find("\"Please select some text first\"") != std::string::npos;
  })) << program.output();
  EXPECT_EQ(requests(), 1u);
  EXPECT_TRUE(eventually([] { return clipboard_text() == "kept on the clipboard"; })) << clipboard_text();

  // A second press while the provider is still answering is refused; one request only. The provider
  // answers once the refusal has been seen, however long the machine takes to get there.
  std::promise<void> refusal_seen;
  StubReply held = StubReply::json(openai_reply("Second, rewritten.").dump());
  held.held_until = refusal_seen.get_future().share();
  stub_->push(held);
  field.select_all_of("second sentence");
  press_option_p();
  ASSERT_TRUE(eventually([&] { return requests() == 2; })) << program.output();
  press_option_p();
  EXPECT_TRUE(eventually([] {
    return notification_log().find("\"Already processing previous request. Please wait.\"") != std::string::npos;
  })) << program.output();
  refusal_seen.set_value();
  EXPECT_TRUE(eventually([&] { return field.text() == "Second, rewritten."; })) << program.output();
  EXPECT_EQ(requests(), 2u);
}

// A text view takes a few seconds to copy 10 MB and more to hand it over: the read waits while it comes.
TEST_F(Rewrite, TenMegabytesInATextViewAreSentAndReplacedWhole) {
  store_api_key("openai_api_key", "sk-e2e-openai");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField view(*gtk_, test::TextField::Kind::text_view);
  std::string large;
  while (large.size() < 10'000'000) large += "Line " + std::to_string(large.size()) + " of a long text, äöü 漢字.\n";
  const std::size_t before = requests();

  stub_->push(StubReply::json(openai_reply("All of it, shorter.").dump()));
  view.select_all_of(large);
  press_option_p();
  ASSERT_TRUE(eventually([&] { return view.text() == "All of it, shorter."; })) << program.output();
  ASSERT_EQ(requests(), before + 1);
  const json body = json::parse(stub_->requests().back().body);
  const std::string sent = body["messages"][1]["content"];
  EXPECT_EQ(sent.size(), large.size());
  EXPECT_TRUE(sent == large) << "the whole selection, not the megabytes in a failure";
}

TEST_F(Rewrite, GeminiFallsBackOnceWhenItsQuotaIsUsedUp) {
  store_api_key("google_api_key", "gm-e2e-key");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("google", "gemini-2.5-pro"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);
  const std::size_t before = requests();

  stub_->push(StubReply::json(R"({"error": {"code": 429, "status": "RESOURCE_EXHAUSTED"}})", 429));
  stub_->push(StubReply::json(gemini_reply("Rewritten by flash.").dump()));
  field.select_all_of("a sentence for gemini");
  press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "Rewritten by flash."; })) << program.output();
  const auto sent = stub_->requests();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before].path, "/v1beta/models/gemini-2.5-pro:generateContent");
  EXPECT_EQ(sent[before + 1].path, "/v1beta/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(sent[before + 1].query, "key=gm-e2e-key");
  EXPECT_TRUE(program.printed("DEBUG: Quota exceeded for gemini-2.5-pro. Falling back to gemini-2.5-flash.\n"));
  EXPECT_FALSE(program.printed("gm-e2e-key")) << "no line holds the key";
}

TEST_F(Rewrite, WithAltOffMod1TheHotkeyFiresAndTheCopyHasControlOnly) {
  // A keymap that puts Alt on Mod3 before the program starts; the US keymap comes back afterwards.
  struct KeymapBack {
    ~KeymapBack() { run_command("setxkbmap -layout us"); }
  } keymap_back;
  run_command("xmodmap -e 'clear mod1' -e 'add mod3 = Alt_L Alt_R Meta_L'");
  store_api_key("openai_api_key", "sk-e2e-openai");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);

  // Alt stays down through the copy, as a slow hand keeps it.
  stub_->push(StubReply::json(openai_reply("Moved Alt, rewritten.").dump()));
  field.select_all_of("moved alt sentence");
  run_command("xdotool keydown alt key 33");
  EXPECT_TRUE(eventually([&] { return field.text() == "Moved Alt, rewritten."; })) << program.output();
  run_command("xdotool keyup alt");
  EXPECT_THAT(stub_->requests().back().body, HasSubstr("moved alt sentence"));
  test::expect_copy_then_paste_with_control_only(field.letter_presses());
}

TEST_F(Rewrite, WithNoKeyAnywhereItAsksForSetupAndSendsNothing) {
  run_command("secret-tool clear service pendra account openai_api_key");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);
  const std::size_t before = requests();

  field.select_all_of("no key for this one");
  press_option_p();
  EXPECT_TRUE(eventually([] {
    return notification_log().find("\"openai Setup Required\" \"Please enter your openai API Key in Settings.\"") !=
           std::string::npos;
  })) << program.output();
  EXPECT_TRUE(program.printed("DEBUG: No API Key found for openai!\n"));
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(field.text(), "no key for this one");
}

}  // namespace
}  // namespace pendra
