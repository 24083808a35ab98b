/*
 * Tests the desktop routines against TestApp fakes: a clipboard, a clipboard watch, a clock,
 * keystrokes, shell notices, a process runner, and a log that records their calls in order.
 * CapturedStdout collects the printed lines, so each test can check the exact DEBUG and ERROR
 * text. The clock records every sleep and advances its own time by it, which lets elapsed times be
 * compared exactly. wait_for_clipboard_text polls until the clipboard no longer holds a marker,
 * and paste_text writes the clipboard, waits, and sends the paste keystroke.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/desktop_routines.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::CapturedStdout;
using test::TestApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The text the clipboard holds until a copy replaces it; wait_for_clipboard_text is passed it
// explicitly.
constexpr const char* MARKER = "__PENDRA_SENTINEL_1750000000000000000__";

// With the second argument false, whatever the single read finds is returned, even the marker
// itself; a missing text becomes "".
TEST(WaitForClipboardText, WithoutMarkerReadsOnceAndNeverSleeps) {
  for (std::optional<std::string> held : {std::optional<std::string>("text"), std::optional<std::string>(MARKER),
                                          std::optional<std::string>(), std::optional<std::string>("")}) {
    TestApp app;
    app.clipboard.text = held;
    EXPECT_EQ(wait_for_clipboard_text(app.desktop, false, MARKER), held.value_or(""));
    EXPECT_EQ(app.clipboard.reads, 1);
    EXPECT_THAT(app.clock.sleeps(), IsEmpty());
  }
}

// An elapsed 1200 ms at 20 ms a pause means a pause follows each of the 60 reads before the
// routine gives up with "". The result is the same with or without a clipboard watch.
TEST(WaitForClipboardText, MarkerHeldToTheDeadlineGivesEmptyAfterSixtyReads) {
  for (bool watched : {true, false}) {
    TestApp app;
    // Without a watch there is no owner-change signal, so only the timed pauses remain.
    if (!watched) app.desktop.clipboard_watch = nullptr;
    app.clipboard.text = MARKER;
    const auto start = app.clock.now();
    EXPECT_EQ(wait_for_clipboard_text(app.desktop, true, MARKER), "");
    EXPECT_EQ(app.clipboard.reads, 60);
    EXPECT_EQ(app.clock.now() - start, 1200ms);
    for (auto pause : app.clock.sleeps()) EXPECT_EQ(pause, 20ms);
  }
}

// A copy that lands while the marker is being read, or during the pause after that read, is read at once:
// the owner change ends the pause, and no poll interval passes.
TEST(WaitForClipboardText, OwnerChangeEndsThePauseSoTheCopyIsReadWhenItLands) {
  for (bool during_read : {true, false}) {
    TestApp app;
    app.clipboard.text = MARKER;
    // Acts only around the first read: it replaces the text and signals the owner change, as a
    // real copy would.
    const auto land_copy = [&app] {
      if (app.clipboard.reads != 1) return;
      app.clipboard.text = "the selection";
      app.clipboard_watch.owner_changed();
    };
    // Lands the copy either inside the first read's callback or during the pause that follows it.
    if (during_read) {
      app.clipboard.after_read = [&](test::FakeClipboard&) { land_copy(); };
    } else {
      app.clipboard_watch.during_wait = land_copy;
    }
    const auto start = app.clock.now();
    EXPECT_EQ(wait_for_clipboard_text(app.desktop, true, MARKER), "the selection");
    EXPECT_EQ(app.clipboard.reads, 2);
    // No time passes: the signalled change ends the pause before any sleep is recorded.
    EXPECT_EQ(app.clock.now() - start, 0ms);
  }
}

// The text changes right after the third read returns the marker, so the fourth read sees the copy
// after three pauses.
TEST(WaitForClipboardText, CopyLandingAfterSomePollsEndsTheWait) {
  TestApp app;
  app.clipboard.text = MARKER;
  app.clipboard.after_read = [](test::FakeClipboard& clipboard) {
    if (clipboard.reads == 3) clipboard.text = "the selection";
  };
  EXPECT_EQ(wait_for_clipboard_text(app.desktop, true, MARKER), "the selection");
  EXPECT_EQ(app.clipboard.reads, 4);
  EXPECT_EQ(app.clock.sleeps().size(), 3u);
}

// Without text there is no marker to wait for, so the first read ends the wait and nothing is
// printed.
TEST(WaitForClipboardText, ImageOnlyOrEmptyTextEndsAtOnce) {
  for (std::optional<std::string> held : {std::optional<std::string>(), std::optional<std::string>("")}) {
    TestApp app;
    app.clipboard.text = held;
    CapturedStdout out;
    EXPECT_EQ(wait_for_clipboard_text(app.desktop, true, MARKER), "");
    EXPECT_EQ(app.clipboard.reads, 1);
    EXPECT_THAT(out.lines(), IsEmpty());
  }
}

// An open failure is printed once as an ERROR line, with no retry and no pause.
TEST(WaitForClipboardText, ClipboardThatCannotBeOpenedIsReportedOnce) {
  TestApp app;
  app.clipboard.fail_open = "no display";
  CapturedStdout out;
  EXPECT_EQ(wait_for_clipboard_text(app.desktop, true, MARKER), "");
  EXPECT_THAT(out.lines(), ElementsAre("ERROR: Failed to open clipboard: no display"));
  EXPECT_THAT(app.clock.sleeps(), IsEmpty());
}

// Results are consumed in order, one per keystroke. Each keystroke prints its DEBUG line, and a
// failure's error is passed on unchanged, even when it is empty.
TEST(Keystrokes, PrintTheirLineAndPassTheErrorOn) {
  TestApp app;
  app.keystrokes.results = {done(), fail("")};
  CapturedStdout out;
  EXPECT_TRUE(send_copy_keystroke(app.desktop).ok());
  auto paste = send_paste_keystroke(app.desktop);
  ASSERT_FALSE(paste.ok());
  EXPECT_EQ(paste.error(), "");
  EXPECT_THAT(app.keystrokes.sent, ElementsAre(Keystroke::copy, Keystroke::paste));
  EXPECT_THAT(out.lines(), ElementsAre("DEBUG: Performing COPY using AppleScript key code...",
                                       "DEBUG: Performing PASTE using AppleScript key code..."));
}

// A single 600 ms pause separates the write from the paste, and empty text is still written and
// pasted.
TEST(PasteText, WritesWaitsThenPastes) {
  for (std::string text : {"rewritten text", ""}) {
    TestApp app;
    CapturedStdout out;
    paste_text(app.handle, text);
    EXPECT_THAT(app.log.entries(), ElementsAre("clipboard.write " + text, "keystroke.paste"));
    EXPECT_THAT(app.clock.sleeps(), ElementsAre(600ms));
    EXPECT_THAT(out.lines(), ElementsAre("DEBUG: Performing PASTE using AppleScript key code..."));
    EXPECT_EQ(app.clipboard.text, text);
  }
}

// Focus sits on window 8 while the reply came from window 7. paste_text returns focus to 7 before
// pasting; if that fails, no keystroke is sent and a notice titled with the action's name says the
// text is on the clipboard.
TEST(PasteText, TheSourceGetsTheFocusBackFirstAndOnlyThenThePaste) {
  constexpr WindowId SOURCE = 7;
  for (const bool focus_returns : {true, false}) {
    SCOPED_TRACE(focus_returns ? "the source takes the focus" : "the source is gone");
    TestApp app;
    app.keystrokes.focus = FocusedWindow{8, false};  // the user clicked elsewhere meanwhile
    app.keystrokes.focus_returns = focus_returns;
    CapturedStdout out;
    paste_text(app.handle, "approved", ReplySource{FocusedWindow{SOURCE, false}, "Fix Grammar"});
    EXPECT_EQ(app.clipboard.text, "approved");
    if (focus_returns) {
      EXPECT_THAT(app.log.entries(), ElementsAre("clipboard.write approved", "focus.return 7", "keystroke.paste"));
      EXPECT_THAT(app.shell.notices(), IsEmpty());
    } else {
      EXPECT_THAT(app.log.entries(), ElementsAre("clipboard.write approved", "focus.return 7",
                                                 "notify Fix Grammar|The rewritten text is on the clipboard."));
      EXPECT_THAT(app.keystrokes.sent, IsEmpty());
    }
  }
}

// An open or write failure prints a DEBUG line and stops before the pause and the paste. A
// keystroke failure comes after the pause, so one sleep and one sent keystroke are still counted.
// These lines are DEBUG, where wait_for_clipboard_text prints ERROR.
TEST(PasteText, FailuresPrintTheirLineAndStop) {
  struct Case {
    const char* name;
    std::function<void(TestApp&)> arrange;
    std::vector<std::string> lines;
    bool pasted;
  };
  const std::vector<Case> cases = {
      {"open fails",
       [](TestApp& app) { app.clipboard.fail_open = "no display"; },
       {"DEBUG: Failed to open clipboard: no display"},
       false},
      {"write fails",
       [](TestApp& app) { app.clipboard.fail_write = "not the owner"; },
       {"DEBUG: Failed to set clipboard: not the owner"},
       false},
      {"keystroke fails",
       [](TestApp& app) { app.keystrokes.results = {fail("No such file or directory")}; },
       {"DEBUG: Performing PASTE using AppleScript key code...", "DEBUG: Paste failed: No such file or directory"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    c.arrange(app);
    CapturedStdout out;
    paste_text(app.handle, "text");
    EXPECT_EQ(out.lines(), c.lines);
    EXPECT_EQ(app.keystrokes.sent.size(), c.pasted ? 1u : 0u);
    EXPECT_EQ(app.clock.sleeps().size(), c.pasted ? 1u : 0u);
  }
}

// Backslashes must be doubled before quotes are escaped; otherwise the backslash added before each
// quote would be doubled again. For example, quote-backslash becomes backslash-quote followed by
// two backslashes. Newlines, tabs, control bytes and non-ASCII text pass through unchanged.
TEST(EscapeAppleScript, BackslashesFirstThenQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"\\", "\\\"\\\\"},
      {"plain text", "plain text"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"line\nbreak\ttab\x01", "line\nbreak\ttab\x01"},
      {"ünï \"ç\"", "ünï \\\"ç\\\""},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_applescript(text), escaped) << text;
}

// By default a notice goes through the shell alone and no process is run.
TEST(NotifyUser, OnX11ShowsTheNoticeOnce) {
  TestApp app;
  notify_user(app.handle, "Pendra", "Working on 'Fix Grammar'...");
  EXPECT_THAT(app.shell.notices(),
              ElementsAre(std::pair<std::string, std::string>("Pendra", "Working on 'Fix Grammar'...")));
  EXPECT_THAT(app.processes.calls, IsEmpty());
}

// With applescript_notices set, osascript also runs, not detached, with the body and title escaped
// as escape_applescript does. Its failure prints nothing, and the shell notice is shown either
// way.
TEST(NotifyUser, OnTheAppleScriptRoadAlsoRunsDisplayNotificationAndIgnoresItsFailure) {
  TestApp app;
  app.desktop.applescript_notices = true;
  app.processes.outcome = [](const test::FakeProcessRunner::Call&) -> Result<ProcessExit> {
    return fail("No such file or directory");
  };
  CapturedStdout out;
  notify_user(app.handle, "Pen\"dra", "a \"quoted\\\" body");
  EXPECT_EQ(app.shell.notices().size(), 1u);
  ASSERT_EQ(app.processes.calls.size(), 1u);
  EXPECT_EQ(app.processes.calls[0].program, "osascript");
  EXPECT_THAT(app.processes.calls[0].arguments,
              ElementsAre("-e", "display notification \"a \\\"quoted\\\\\\\" body\" with title \"Pen\\\"dra\""));
  EXPECT_FALSE(app.processes.calls[0].detached);
  EXPECT_THAT(out.lines(), IsEmpty());
}

}  // namespace
}  // namespace pendra
