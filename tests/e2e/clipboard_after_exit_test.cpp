// with-session: --tray
// The user's clipboard outlives the program: whatever it owns when it quits (the text a capture put back,
// a reply) goes to the desktop's clipboard manager, by the tray's "Quit" and by SIGTERM alike; a capture
// stopped half-way puts the previous text back first, never leaving its marker.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/clipboard_manager.h"
#include "support/occurrences.h"
#include "support/rewrite_setup.h"
#include "support/rewrite_suite.h"
#include "support/running_program.h"
#include "support/screen.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::clipboard_text;
using test::eventually;
using test::offer_clipboard;

enum class Quit { tray, sigterm };

test::RunningProgram start_program() {
  return test::RunningProgram(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
}

void quit(test::RunningProgram& program, Quit how) {
  if (how == Quit::sigterm) {
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    return;
  }
  test::Screen screen;
  test::choose_in_tray_menu(screen, 2);
}

std::size_t nothing_selected_notices() {
  return test::occurrences(test::notification_log(), "\"Please select some text first\"");
}

// The capture's marker stands: the clipboard has an owner, and it offers no text (only what GTK lists of
// its own: TARGETS, TIMESTAMP, MULTIPLE).
bool marker_stands() {
  const std::string targets = test::command_output("xclip -selection clipboard -o -t TARGETS 2>/dev/null");
  return targets.find("TARGETS") != std::string::npos && targets.find("STRING") == std::string::npos &&
         targets.find("text/") == std::string::npos;
}

class ClipboardAfterExit : public test::RewriteSuite<> {
 protected:
  static void SetUpTestSuite() {
    RewriteSuite::SetUpTestSuite();
    test::store_api_key("openai_api_key", "sk-e2e-openai");
  }

  test::ClipboardManager manager_;
};

TEST_F(ClipboardAfterExit, WhatThePressLeftIsKeptByTheManagerAfterQuitOrSigterm) {
  struct Case {
    const char* name;
    bool rewrite;  // else nothing is selected, and the capture puts the previous text back
    Quit how;
  };
  const Case cases[] = {
      {"nothing selected, tray Quit", false, Quit::tray},
      {"nothing selected, SIGTERM", false, Quit::sigterm},
      {"a rewrite, tray Quit", true, Quit::tray},
      {"a rewrite, SIGTERM", true, Quit::sigterm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int saves_before = manager_.saves();
    offer_clipboard("the users own text");
    auto program = start_program();
    ASSERT_TRUE(program.wait_until_ready()) << program.output();
    test::TextField field(*gtk_);
    std::string expected = "the users own text";
    if (c.rewrite) {
      expected = "The reply, kept.";
      stub_->push(test::StubReply::json(test::openai_reply(expected).dump()));
      field.select_all_of("the reply kept");
      test::press_option_p();
      ASSERT_TRUE(eventually([&] { return field.text() == expected; })) << program.output();
    } else {
      const std::size_t notices = nothing_selected_notices();
      field.select_all_of("");
      test::press_option_p();
      ASSERT_TRUE(eventually([&] { return nothing_selected_notices() > notices; })) << program.output();
    }
    quit(program, c.how);
    auto status = program.wait_for_exit(test::patience);
    ASSERT_TRUE(status) << program.output();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(manager_.saves(), saves_before + 1);
    EXPECT_EQ(clipboard_text(), expected);
  }
}

TEST_F(ClipboardAfterExit, SigtermDuringACaptureLeavesThePreviousTextNeverTheMarker) {
  offer_clipboard("before the press");
  auto program = start_program();
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);
  field.select_all_of("");  // the copy changes nothing: the marker stays while the capture waits
  test::press_option_p();
  ASSERT_TRUE(eventually(marker_stands)) << program.output();
  quit(program, Quit::sigterm);
  auto status = program.wait_for_exit(test::patience);
  ASSERT_TRUE(status) << program.output();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(clipboard_text(), "before the press");
}

}  // namespace
}  // namespace pendra
