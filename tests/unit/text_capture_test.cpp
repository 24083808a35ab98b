/*
 * Tests the hotkey path that captures the current selection: a press bound to an action writes a
 * marker to the clipboard, sends a copy keystroke, waits for the clipboard to change, and on
 * success queues a rewrite task while the busy flag stays set. The fixture builds a TestApp with a
 * stored key and earlier clipboard text, and captures stdout so printed lines can be checked.
 * FakeRuntime only queues tasks, so most tests count pending tasks rather than run them. The
 * failure paths covered are a failed copy, nothing copied (one retry, then the old clipboard comes
 * back), a missing key, a refused second press and a thrown exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/text_capture.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/provider_bases.h"
#include "support/provider_stub.h"
#include "support/test_http_client.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::TestApp;

// The hotkey id keeps the modifier bits above bit 16 and the key code in the low bits; "Option+P"
// and "alt+p" actions both resolve to this id.
constexpr std::uint32_t OPTION_P = (modifier::ALT << 16) | 34;

// A different id makes a press of a hotkey that no action is bound to.
HotkeyEvent press(std::uint32_t id = OPTION_P) {
  return {id, HotkeyEvent::State::pressed};
}

class TextCapture : public ::testing::Test {
 protected:
  // Every test starts with an openai key in the store and clipboard text that differs from any
  // selection, so a restore can be seen.
  TextCapture() {
    app_.secrets.items[{"pendra", "openai_api_key"}] = "sk-test-secret";
    app_.clipboard.text = "what was there";
  }

  // The focused application copies its selection when it receives Ctrl+C.
  void select(std::string selection) {
    // The selection is captured by value so the effect outlives this call, and only the copy
    // keystroke changes the clipboard.
    app_.keystrokes.effect = [this, selection](Keystroke k) {
      if (k == Keystroke::copy) app_.clipboard.text = selection;
    };
  }

  void handle(const HotkeyEvent& event = press()) { handle_hotkey_event(app_.handle, event, runtime_); }

  // rfind with position 0 matches only at the start, so this is a prefix test.
  std::vector<std::string> lines_starting(const std::string& prefix) {
    std::vector<std::string> found;
    for (auto& line : out_.lines()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // Declared first, so stdout is captured before the TestApp is built and released after it is
  // destroyed.
  test::CapturedStdout out_;
  TestApp app_;
  test::FakeRuntime runtime_;
};

TEST_F(TextCapture, SelectionIsCapturedAndTheRewriteSpawned) {
  select("Hello there");
  handle();
  EXPECT_EQ(runtime_.pending(), 1u);
  // The flag is still set because the queued task has not run; only that task clears it.
  EXPECT_TRUE(app_.state().is_processing.load()) << "the rewrite task clears it";
  EXPECT_EQ(app_.state().metrics.lock()->hotkey_triggers, 1u);
  EXPECT_EQ(app_.shell.notices(),
            (std::vector<std::pair<std::string, std::string>>{{"Pendra", "Working on 'Polish, Professional'..."}}));
  EXPECT_EQ(app_.shell.main->emitted.at(0).first, "processing_start");
  EXPECT_TRUE(app_.shell.main->emitted.at(0).second.is_null());
  EXPECT_FALSE(app_.shell.main->visible()) << "no preview: the window stays as it was";
  // A successful capture leaves the copied text on the clipboard.
  EXPECT_EQ(app_.clipboard.text, "Hello there") << "not restored on this road";
  // The marker went on the clipboard before the copy, 400 ms before it.
  ASSERT_GE(app_.clipboard.writes.size(), 1u);
  EXPECT_EQ(app_.clipboard.writes[0].rfind("__PENDRA_SENTINEL_", 0), 0u);
  EXPECT_EQ(app_.clock.sleeps().at(0), 400ms);
  EXPECT_EQ(lines_starting("DEBUG: Clipboard content length: "),
            std::vector<std::string>{"DEBUG: Clipboard content length: 11"});
  // The stored key must never appear in printed output.
  EXPECT_EQ(out_.text().find("sk-test-secret"), std::string::npos);
}

TEST_F(TextCapture, PreviewShowsAndFocusesTheWindowAfterProcessingStart) {
  app_.state().config.lock()->preview_before_paste = true;
  select("text");
  handle();
  auto log = app_.log.entries();
  // Gives each entry's position in the log, so the asserts below check the order of events.
  auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_LT(at("emit processing_start null"), at("window.show"));
  EXPECT_LT(at("window.show"), at("window.focus"));
  EXPECT_EQ(runtime_.pending(), 1u);
}

TEST_F(TextCapture, WithoutTheWindowNoEventButTheRewriteStillStarts) {
  // With the main window gone there is nothing to emit to, yet the task is still queued.
  app_.shell.main.reset();
  select("text");
  handle();
  EXPECT_EQ(runtime_.pending(), 1u);
}

// A release and a press of an unbound id each print one line and do nothing else: no log entries
// and no trigger counted.
TEST_F(TextCapture, ReleasesAndUnboundHotkeysOnlyPrintTheReceivedLine) {
  handle({OPTION_P, HotkeyEvent::State::released});
  handle(press(12345));
  EXPECT_EQ(out_.lines().size(), 2u);
  EXPECT_EQ(lines_starting("DEBUG: Received Hotkey Event: ").size(), 2u);
  EXPECT_TRUE(app_.log.entries().empty());
  EXPECT_EQ(app_.state().metrics.lock()->hotkey_triggers, 0u);
}

TEST_F(TextCapture, TheFirstParsableActionOnTheIdWins) {
  {
    // The scope releases the config guard before the handler runs, since the handler reads the
    // config too.
    auto config = app_.state().config.lock();
    // "Option+" does not parse and is skipped; "alt+p" parses to the same id and comes before
    // "Option+P", so "First" is chosen.
    config->actions = {
        {"a", "Broken", "Option+", "p0"}, {"b", "First", "alt+p", "p1"}, {"c", "Second", "Option+P", "p2"}};
  }
  select("x");
  handle();
  EXPECT_EQ(lines_starting("DEBUG: Action Hotkey Pressed: "),
            std::vector<std::string>{"DEBUG: Action Hotkey Pressed: First"});
}

TEST_F(TextCapture, ASecondPressWhileBusyIsRefusedAndCountsNothing) {
  app_.desktop.applescript_notices = true;  // the refusal then shows through both channels
  // The flag belongs to an earlier request, so the refusal must leave it set and send no
  // keystroke.
  app_.state().is_processing = true;
  handle();
  EXPECT_EQ(app_.shell.notices(), (std::vector<std::pair<std::string, std::string>>{
                                      {"Pendra", "Already processing previous request. Please wait."}}));
  ASSERT_EQ(app_.processes.calls.size(), 1u);
  EXPECT_EQ(app_.processes.calls[0].program, "osascript");
  EXPECT_TRUE(app_.state().is_processing.load());
  EXPECT_EQ(app_.state().metrics.lock()->hotkey_triggers, 0u);
  EXPECT_TRUE(app_.keystrokes.sent.empty());
}

TEST_F(TextCapture, FailureRoadsClearTheBusyFlagBeforeTheirNotice) {
  struct Road {
    const char* name;
    std::function<void(TestApp&)> arrange;
    std::pair<std::string, std::string> notice;
    const char* line;
    const char* clipboard_after;
  };
  // Each path gets its own TestApp and stdout capture but shares runtime_, so the pending count of
  // zero also shows that no earlier path queued a task.
  const Road roads[] = {
      {"copy fails",
       [](TestApp& app) { app.keystrokes.results = {fail("not allowed")}; },
       {"Copy Failed", "Could not copy text. Please check permissions."},
       "ERROR: Copy failed: not allowed",
       "before"},
      {"nothing copied", [](TestApp&) {}, {"Pendra", "Please select some text first"}, nullptr, "before"},
      {"no key anywhere",
       [](TestApp& app) {
         // With an empty store and no cached key, the capture succeeds but no key is found, so the
         // copied "sel" stays on the clipboard.
         app.secrets.items.clear();
         app.keystrokes.effect = [&app](Keystroke) { app.clipboard.text = "sel"; };
       },
       {"openai Setup Required", "Please enter your openai API Key in Settings."},
       "DEBUG: No API Key found for openai!",
       "sel"},
  };
  for (const auto& road : roads) {
    TestApp app;
    app.secrets.items[{"pendra", "openai_api_key"}] = "k";
    app.clipboard.text = "before";
    road.arrange(app);
    std::vector<bool> busy_at_notice;
    // Records the busy flag at each notice, so the last notice must come after the flag was
    // cleared.
    app.shell.on_notify = [&](std::string_view, std::string_view) {
      busy_at_notice.push_back(app.state().is_processing.load());
    };
    test::CapturedStdout out;
    handle_hotkey_event(app.handle, press(), runtime_);
    ASSERT_FALSE(app.shell.notices().empty()) << road.name;
    EXPECT_EQ(app.shell.notices().back(), road.notice) << road.name;
    EXPECT_FALSE(busy_at_notice.back()) << road.name;
    EXPECT_FALSE(app.state().is_processing.load()) << road.name;
    if (road.line) {
      EXPECT_NE(out.text().find(road.line), std::string::npos) << road.name;
    }
    EXPECT_EQ(runtime_.pending(), 0u) << road.name;
    // "before" means the old clipboard was restored; "sel" means the copied text was kept.
    EXPECT_EQ(app.clipboard.text, road.clipboard_after) << road.name << ": never left holding the marker";
  }
}

TEST_F(TextCapture, AnExceptionEndsOnlyItsEventAndGivesTheBusyFlagBack) {
  app_.keystrokes.effect = [](Keystroke) { throw std::runtime_error("the keyboard went away"); };
  // receive_hotkey_event catches the exception, prints it and clears the flag, so the next press
  // below is not refused as busy.
  receive_hotkey_event(app_.handle, press(), runtime_);
  EXPECT_EQ(lines_starting("ERROR: Hotkey event failed"),
            std::vector<std::string>{"ERROR: Hotkey event failed: the keyboard went away"});
  EXPECT_FALSE(app_.state().is_processing.load());

  select("next press");
  receive_hotkey_event(app_.handle, press(), runtime_);
  EXPECT_EQ(runtime_.pending(), 1u) << "the next press is accepted";
}

TEST_F(TextCapture, ARewriteThatNeverRunsGivesTheBusyFlagBack) {
  select("dropped");
  {
    // Destroying this runtime with the task still queued must give the flag back, as the check
    // after the scope shows.
    test::FakeRuntime runtime;  // ends with the task still queued, as a runtime that shuts down would
    handle_hotkey_event(app_.handle, press(), runtime);
    ASSERT_EQ(runtime.pending(), 1u);
    EXPECT_TRUE(app_.state().is_processing.load());
  }
  EXPECT_FALSE(app_.state().is_processing.load());
}

TEST_F(TextCapture, NothingSelectedRetriesOnceThenGivesTheOldClipboardBack) {
  // The copy leaves the marker in place, so the handler copies again once and then restores "what
  // was there".
  handle();  // the copy changes nothing: the marker stays
  EXPECT_EQ(app_.keystrokes.sent, (std::vector<Keystroke>{Keystroke::copy, Keystroke::copy}));
  EXPECT_EQ(lines_starting("DEBUG: Clipboard unchanged").size(), 1u);
  // The retry doubles the polling, so the read count passes 100.
  EXPECT_GE(app_.clipboard.reads, 100) << "two waits of about sixty reads each";
  EXPECT_EQ(app_.clipboard.text, "what was there");
  EXPECT_EQ(app_.state().metrics.lock()->no_selection_errors, 1u);
  const auto sleeps = app_.clock.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 120ms), sleeps.end());
}

TEST_F(TextCapture, ACopyThatLandsOnTheRetryIsUsed) {
  int copies = 0;
  app_.keystrokes.effect = [&](Keystroke) {
    // Only the second copy changes the clipboard; "late selection" is 14 characters, matching the
    // length line.
    if (++copies == 2) app_.clipboard.text = "late selection";
  };
  handle();
  EXPECT_EQ(runtime_.pending(), 1u);
  EXPECT_EQ(lines_starting("DEBUG: Clipboard content length: "),
            std::vector<std::string>{"DEBUG: Clipboard content length: 14"});
}

TEST_F(TextCapture, ATerminalGetsOneCopyAtMost) {
  // A second copy keystroke could reach the terminal's job; nothing copied is final after the first.
  app_.keystrokes.focus = FocusedWindow{5, true};
  handle();
  EXPECT_EQ(app_.keystrokes.sent, std::vector<Keystroke>{Keystroke::copy});
  EXPECT_TRUE(lines_starting("DEBUG: Clipboard unchanged").empty());
  EXPECT_EQ(app_.state().metrics.lock()->no_selection_errors, 1u);
  EXPECT_EQ(app_.clipboard.text, "what was there");
}

TEST_F(TextCapture, AFailedRetryKeepsTheFirstText) {
  // The first copy succeeds but changes nothing, the retry copy fails, and the capture ends as
  // nothing selected.
  app_.keystrokes.results = {done(), fail("gone")};
  handle();
  EXPECT_NE(out_.text().find("ERROR: Retry copy failed: gone\n"), std::string::npos);
  EXPECT_EQ(app_.shell.notices().back().second, "Please select some text first");
}

TEST_F(TextCapture, WhiteSpaceOnlyCountsAsNothingCopied) {
  // Spaces, a newline, a tab and U+00A0 all count as blank, so this is treated as nothing copied.
  select(" \n\t\u00a0");
  handle();
  EXPECT_EQ(app_.state().metrics.lock()->no_selection_errors, 1u);
  EXPECT_EQ(app_.clipboard.text, "what was there");
  EXPECT_EQ(runtime_.pending(), 0u);
}

TEST_F(TextCapture, AMarkerOfAnEarlierCaptureIsNeverTakenForTheSelection) {
  // What arrives after the copy is the marker of an earlier capture (a write that landed late, say).
  const std::pair<std::string, bool> cases[] = {
      {"__PENDRA_SENTINEL_1700000000123456789__", true},
      {"__PENDRA_SENTINEL_0__", true},
      {"__PENDRA_SENTINEL___", false},
      {"__PENDRA_SENTINEL_12ab__", false},
      {"see __PENDRA_SENTINEL_1__", false},
  };
  for (const auto& [text, is_marker] : cases) {
    TestApp app;
    app.secrets.items[{"pendra", "openai_api_key"}] = "sk-test-secret";
    app.clipboard.text = "what was there";
    app.keystrokes.effect = [&app, arrived = text](Keystroke) { app.clipboard.text = arrived; };
    test::FakeRuntime runtime;
    handle_hotkey_event(app.handle, press(), runtime);
    EXPECT_EQ(runtime.pending(), is_marker ? 0u : 1u) << text;
    EXPECT_EQ(app.state().metrics.lock()->no_selection_errors, is_marker ? 1u : 0u) << text;
    EXPECT_EQ(app.clipboard.text, is_marker ? "what was there" : text) << "never left holding a marker";
  }
}

TEST_F(TextCapture, AClipboardWithoutTextIsLeftEmptyAfterNothingWasCopied) {
  // A clipboard without text (an image only) is restored as an empty string.
  app_.clipboard.text.reset();  // an image only
  handle();
  EXPECT_EQ(app_.clipboard.text, "");
}

TEST_F(TextCapture, AClipboardThatCannotBeOpenedSetsNoMarkerAndRestoresNothing) {
  // Without an open clipboard no marker is written, so a change cannot be detected and no retry is
  // made.
  app_.clipboard.fail_open = "no display";
  handle();
  EXPECT_TRUE(app_.clipboard.writes.empty());
  EXPECT_EQ(app_.keystrokes.sent.size(), 1u) << "no retry without the marker";
  EXPECT_NE(out_.text().find("ERROR: Failed to open clipboard: no display"), std::string::npos);
  EXPECT_EQ(app_.shell.notices().back().second, "Please select some text first");
}

TEST(TextCaptureWithTheStandIn, TheCachedKeyServesWhenTheStoreHasNone) {
  test::CapturedStdout out;
  test::ProviderStub stub;
  test::ProvidersAt providers(stub.base_url());
  stub.push(test::StubReply::json(R"({"choices":[{"message":{"content":"Rewritten."}}]})"));
  // The key comes from the cache given to the constructor, since the store is empty, and run_all
  // actually runs the task against the stub.
  TestApp app(default_config(), {{"openai", "sk-cached"}}, test::test_http_client());
  app.keystrokes.effect = [&app](Keystroke k) {
    if (k == Keystroke::copy) app.clipboard.text = "x";
  };
  test::FakeRuntime runtime;
  handle_hotkey_event(app.handle, press(), runtime);
  ASSERT_EQ(runtime.run_all(), 1u);
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].header("Authorization"), "Bearer sk-cached");
  // The rewritten text from the stub's reply is written to the clipboard.
  EXPECT_THAT(app.clipboard.writes, ::testing::Contains("Rewritten."));
}

TEST(CaptureMarker, CountsNanosecondsSinceTheEpochAndZeroBeforeIt) {
  using std::chrono::system_clock;
  // The marker is the prefix, nanoseconds since the epoch, then "__".
  EXPECT_EQ(capture_marker(system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789))),
            "__PENDRA_SENTINEL_1700000000123456789__");
  // A time before the epoch gives 0, never a negative count.
  EXPECT_EQ(capture_marker(system_clock::time_point(-std::chrono::hours(24))), "__PENDRA_SENTINEL_0__");
}

}  // namespace
}  // namespace pendra
