// The whole program in editors that hold a pseudo-terminal and are no terminals, from Debian: emacs (a plain
// start, which loads the site's start files) with a region over the first line, and gvim with a :terminal
// window open and a Visual line in the text buffer. The document ends with the reply in place of the line,
// or unchanged with the notice and the reply on the clipboard: never both texts, never a silent nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::command_output;
using test::eventually;
using test::notification_log;
using test::run_command;
using test::StubReply;

constexpr const char* DOCUMENT = "helo wrld line one\nline two\n";
constexpr const char* REPLY = "Hello world, line one.";
constexpr const char* LEFT_ON_CLIPBOARD = "The rewritten text is on the clipboard.";

class Editor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { stub_ = new test::ProviderStub(PENDRA_E2E_PROVIDER_PORT); }
  static void TearDownTestSuite() { delete stub_; }

  void SetUp() override {
    dir_ = std::filesystem::path(std::getenv("PENDRA_TEST_SESSION_DIR")) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "notes.txt";
    test::write_file(file_, DOCUMENT);
    test::store_api_key("openai_api_key", "sk-e2e-editor");
    program_ = std::make_unique<test::RunningProgram>(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
    ASSERT_TRUE(program_->wait_until_ready()) << program_->output();
  }

  // The editor's window, shown, with the keyboard focus.
  std::string focus_window_of(const std::string& window_class) {
    std::string window;
    EXPECT_TRUE(eventually([&] {
      window = command_output("xdotool search --onlyvisible --class " + window_class);
      return !window.empty();
    })) << window_class
        << " did not show";
    window = window.substr(0, window.find('\n'));
    run_command("xdotool windowfocus --sync " + window);
    return window;
  }

  std::string primary_selection() { return command_output("xclip -selection primary -o 2>/dev/null"); }

  // Alt+P with the selection made; then the reply in place of the selected line, or the notice.
  void rewrite_selection(const std::function<std::string()>& document) {
    notices_before_ = test::occurrences(notification_log(), LEFT_ON_CLIPBOARD);
    const std::size_t requests_before = stub_->requests().size();
    stub_->push(StubReply::json(test::openai_reply(REPLY).dump()));
    test::press_option_p();
    ASSERT_TRUE(eventually([&] { return stub_->requests().size() == requests_before + 1; })) << program_->output();
    EXPECT_NE(stub_->requests().back().body.find("helo wrld line one"), std::string::npos);
    std::string last;
    const bool ended = eventually([&] {
      last = document();
      return last == std::string(REPLY) + "\nline two\n" ||
             test::occurrences(notification_log(), LEFT_ON_CLIPBOARD) > notices_before_;
    });
    ASSERT_TRUE(ended) << "a silent nothing: " << last << "\n" << program_->output();
    if (test::occurrences(notification_log(), LEFT_ON_CLIPBOARD) > notices_before_) {
      EXPECT_EQ(document(), DOCUMENT) << "the notice, and yet the document changed";
      EXPECT_EQ(test::clipboard_text(), REPLY);
      EXPECT_EQ(primary_selection(), REPLY) << "a middle click pastes it too";
      std::printf("%s: unchanged, the reply on the clipboard with the notice\n", name());
    } else {
      std::printf("%s: the reply in place of the line\n", name());
    }
  }

  static const char* name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  static test::ProviderStub* stub_;
  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::unique_ptr<test::RunningProgram> program_;
  std::size_t notices_before_ = 0;
};

test::ProviderStub* Editor::stub_ = nullptr;

TEST_F(Editor, EmacsWithARegionOverTheFirstLine) {
  // Its server lets the test read the buffer without a key of its own among the program's.
  test::ChildProcess emacs("/usr/bin/emacs", {"--eval", "(server-start)", file_.string()});
  const std::string window = focus_window_of("emacs");
  const std::string buffer_text =
      "emacsclient --eval '(with-current-buffer \"notes.txt\" (buffer-string))' 2>/dev/null";
  ASSERT_TRUE(eventually([&] { return !command_output(buffer_text).empty(); })) << "no emacs server";
  // The region from the start of the buffer to the end of its first line, which emacs makes PRIMARY.
  ASSERT_TRUE(eventually([&] {
    run_command("xdotool key --window " + window + " ctrl+Home ctrl+space End");
    return primary_selection() == "helo wrld line one";
  })) << primary_selection();
  // emacsclient prints the text as a Lisp string: in quotes, a line break as \n.
  rewrite_selection([&] {
    std::string text = command_output(buffer_text);
    if (text.size() >= 3 && text.front() == '"') text = text.substr(1, text.size() - 3);
    for (std::size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) {
      text.replace(at, 2, "\n");
    }
    return text;
  });
}

TEST_F(Editor, GvimWithATerminalWindowAndAVisualLine) {
  const std::string server = "PENDRA-EDITOR-TEST";
  test::ChildProcess gvim("/usr/bin/gvim",
                          {"-f", "--servername", server, "-c", "terminal", "-c", "wincmd p", file_.string()});
  const std::string window = focus_window_of("gvim");
  const std::string remote = "gvim --servername " + server + " --remote-expr ";
  ASSERT_TRUE(eventually([&] { return command_output(remote + "'len(term_list())' 2>/dev/null") == "1\n"; }))
      << "no terminal window in gvim";
  ASSERT_TRUE(eventually([&] {
    run_command("xdotool key --window " + window + " Escape gg V");
    return primary_selection() == "helo wrld line one\n";
  })) << primary_selection();
  // The text buffer's lines, read through Vim's own server.
  rewrite_selection(
      [&] { return command_output(remote + "'join(getbufline(bufnr(\"notes.txt\"), 1, \"$\"), \"\\n\") . \"\\n\"'"); });
}

}  // namespace
}  // namespace pendra
