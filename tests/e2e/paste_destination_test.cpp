// The reply goes only where its text came from. A user who moves to another window while the reply is on
// its way (a second text field, a shell in xterm) gets nothing typed there: the reply waits on the
// clipboard and a notice says so; back in the source, the next reply is pasted as usual. With no window
// manager (the X focus tells) and under openbox (its active window tells).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/rewrite_suite.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;
using test::notification_log;
using test::openai_reply;
using test::press_option_p;
using test::StubReply;

constexpr const char* LEFT_ON_CLIPBOARD = "The rewritten text is on the clipboard.";
constexpr const char* ACTION = "Polish, Professional";  // the first action of the default settings
// A line, as a shell would run it were it typed at its prompt.
constexpr const char* REPLY = "echo the reply for the source\n";

std::string clipboard_text() {
  return test::command_output("xclip -selection clipboard -o 2>/dev/null");
}

struct Setting {
  const char* name;
  bool window_manager;
};

class PasteDestination : public test::RewriteSuite<::testing::TestWithParam<Setting>> {
 protected:
  void SetUp() override {
    if (GetParam().window_manager) {
      window_manager_ = std::make_unique<test::ChildProcess>("/usr/bin/openbox", std::vector<std::string>{});
      ASSERT_TRUE(eventually([] {
        return test::command_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
      })) << "openbox did not start";
    }
    test::store_api_key("openai_api_key", "sk-e2e-destination");
    program_ = std::make_unique<test::RunningProgram>(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
    ASSERT_TRUE(program_->wait_until_ready()) << program_->output();
  }

  // Alt+P in the source field, and the focus moved elsewhere while the reply is held: once the request is
  // out, so the copy has been taken from the source.
  void rewrite_while_the_user_moves(test::TextField& source, const std::function<void()>& move_away) {
    notices_before_ = test::occurrences(notification_log(), LEFT_ON_CLIPBOARD);
    const std::size_t requests_before = stub_->requests().size();
    test::HeldReply reply(*stub_, StubReply::json(openai_reply(REPLY).dump()));
    source.select_all_of("the selection");
    press_option_p();
    ASSERT_TRUE(eventually([&] { return stub_->requests().size() == requests_before + 1; })) << program_->output();
    move_away();
  }

  // The reply waited on the clipboard, and the notice (titled with the action) told so.
  void expect_left_on_clipboard() {
    ASSERT_TRUE(eventually([&] {
      return test::occurrences(notification_log(), LEFT_ON_CLIPBOARD) == notices_before_ + 1;
    })) << notification_log()
        << "\n"
        << program_->output();
    const std::string notice = std::string("\"") + ACTION + "\" \"" + LEFT_ON_CLIPBOARD + "\"";
    EXPECT_NE(notification_log().find(notice), std::string::npos) << notification_log();
    EXPECT_EQ(clipboard_text(), REPLY);
  }

  // Back in the source, a rewrite is pasted there as usual.
  void expect_normal_paste_into(test::TextField& source) {
    source.focus();
    stub_->push(StubReply::json(openai_reply("Pasted in the source.").dump()));
    source.select_all_of("once more");
    press_option_p();
    EXPECT_TRUE(eventually([&] { return source.text() == "Pasted in the source."; })) << source.text() << "\n"
                                                                                      << program_->output();
  }

  std::unique_ptr<test::ChildProcess> window_manager_;
  std::unique_ptr<test::RunningProgram> program_;
  std::size_t notices_before_ = 0;
};

TEST_P(PasteDestination, AnotherFieldFocusedMeanwhileIsLeftAlone) {
  test::TextField source(*gtk_);
  test::TextField other(*gtk_);
  source.focus();
  rewrite_while_the_user_moves(source, [&] { other.focus(); });
  expect_left_on_clipboard();
  EXPECT_EQ(other.text(), "");
  EXPECT_TRUE(other.letter_presses().empty()) << "a keystroke reached the other field";
  EXPECT_EQ(source.text(), "the selection");

  expect_normal_paste_into(source);
  EXPECT_EQ(other.text(), "");
}

TEST_P(PasteDestination, AShellFocusedMeanwhileGetsNothingTyped) {
  // The shell's stand-in reads what is typed at its prompt, as dash would run it.
  const auto dir = std::filesystem::path(std::getenv("PENDRA_TEST_SESSION_DIR")) / GetParam().name;
  std::filesystem::create_directories(dir);
  test::write_file(dir / "shell.sh", ": >" + (dir / "ready").string() +
                                         "\nwhile IFS= read -r line; do printf '%s\\n' \"$line\" >>" +
                                         (dir / "typed").string() + "; done\n");
  test::ChildProcess xterm("/usr/bin/xterm", {"-geometry", "80x24+0+200", "-e", "sh", (dir / "shell.sh").string()});
  std::string xterm_window;
  ASSERT_TRUE(eventually([&] {
    xterm_window = test::command_output("xdotool search --onlyvisible --class xterm");
    return !xterm_window.empty() && std::filesystem::exists(dir / "ready");
  }));
  xterm_window = xterm_window.substr(0, xterm_window.find('\n'));

  test::TextField source(*gtk_);
  source.focus();
  rewrite_while_the_user_moves(source, [&] { test::focus_window(xterm_window); });
  expect_left_on_clipboard();
  EXPECT_FALSE(std::filesystem::exists(dir / "typed")) << test::read_file(dir / "typed");
  EXPECT_EQ(source.text(), "the selection");

  expect_normal_paste_into(source);
  EXPECT_FALSE(std::filesystem::exists(dir / "typed"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, PasteDestination,
                         ::testing::Values(Setting{"no_window_manager", false}, Setting{"openbox", true}),
                         [](const ::testing::TestParamInfo<Setting>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace pendra
