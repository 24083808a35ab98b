// with-session: --tray
// Clipboard managers keep a history of what the clipboard offered: the user's copies and the replies go
// there, the capture's marker never does (it offers them no text). A history-recording stand-in, and
// Debian's parcellite, which saves its history to disk after each new text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/clipboard_manager.h"
#include "support/rewrite_setup.h"
#include "support/rewrite_suite.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* MARKER_HEAD = "__PENDRA_SENTINEL_";

// Debian's parcellite, with the session's home: its history file holds each text it recorded.
class Parcellite {
 public:
  Parcellite() : process_("/usr/bin/parcellite", {"-n"}) {}
  std::string history() const {
    const std::filesystem::path file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "parcellite/history";
    return std::filesystem::exists(file) ? test::read_file(file) : "";
  }

 private:
  test::ChildProcess process_;
};

class ClipboardHistory : public test::RewriteSuite<> {};

TEST_F(ClipboardHistory, HoldsTheCopiesAndRepliesAndNeverTheMarker) {
  test::store_api_key("openai_api_key", "sk-e2e-openai");
  test::ClipboardManager stand_in(test::ClipboardManager::History::recorded);
  Parcellite parcellite;
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);

  const std::string replies[] = {"The first reply.", "The second reply."};
  for (const std::string& reply : replies) {
    stub_->push(test::StubReply::json(test::openai_reply(reply).dump()));
    field.select_all_of("rewrite me: " + reply);
    test::press_option_p();
    ASSERT_TRUE(eventually([&] { return field.text() == reply; })) << field.text() << "\n" << program.output();
    // parcellite reads the clipboard on a timer: the next press waits until it has the reply.
    EXPECT_TRUE(eventually([&] { return parcellite.history().find(reply) != std::string::npos; })) << reply;
  }
  // Nothing selected: the marker stands through both waits, then the user text comes back.
  test::offer_clipboard("the user text");
  field.select_all_of("");
  test::press_option_p();
  ASSERT_TRUE(eventually([] {
    return test::notification_log().find("\"Please select some text first\"") != std::string::npos;
  })) << program.output();
  EXPECT_TRUE(eventually([] { return test::clipboard_text() == "the user text"; })) << test::clipboard_text();

  // A last copy: once a history holds it, it has taken in every owner before it.
  test::offer_clipboard("the last copy");
  ASSERT_TRUE(eventually([&] { return !stand_in.history().empty() && stand_in.history().back() == "the last copy"; }));
  ASSERT_TRUE(eventually([&] { return parcellite.history().find("the last copy") != std::string::npos; }));

  const auto recorded = stand_in.history();
  for (const std::string& reply : replies) EXPECT_THAT(recorded, Contains(reply));
  EXPECT_THAT(recorded, Contains("rewrite me: The first reply."));
  EXPECT_THAT(recorded, Not(Contains(HasSubstr(MARKER_HEAD))));
  EXPECT_THAT(parcellite.history(), Not(HasSubstr(MARKER_HEAD)));
  EXPECT_EQ(stub_->requests().size(), 2u) << "nothing but the two selections went out";
}

}  // namespace
}  // namespace pendra
