/*
 * Runs rewrite_task end to end, with a ProviderStub serving both provider endpoints and a TestApp
 * recording the visible effects. Rewrite holds one run: it puts a selection on the clipboard,
 * hooks the app log to note the busy flag at each step, takes the flag, captures stdout and calls
 * the task. Each test queues replies with push or set_responder, then checks the logged steps,
 * clipboard, clock sleeps, metrics, stdout lines, notices and the requests the stub recorded. One
 * stub and client serve every row of a test, so recorded requests pile up across rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/rewrite_task.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/provider_stub.h"
#include "support/test_http_client.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::ProviderStub;
using test::RecordedRequest;
using test::StubReply;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// nlohmann::json(text).dump() quotes and escapes the text, so an empty reply becomes the JSON
// string "" and a quote inside text cannot break the body.
StubReply openai_reply(std::string_view text) {
  return StubReply::json(R"({"choices":[{"message":{"content":)" + nlohmann::json(text).dump() + "}}]}");
}

// Gemini's reply shape: the text sits at candidates, first element, content, parts, first element,
// text.
StubReply gemini_reply(std::string_view text) {
  return StubReply::json(R"({"candidates":[{"content":{"parts":[{"text":)" + nlohmann::json(text).dump() + "}]}}]}");
}

// Both endpoints share the stub's base URL, so the request path is the only thing telling which
// provider was asked.
bool is_openai(const RecordedRequest& request) {
  return request.path == "/v1/chat/completions";
}

// One rewrite on a fresh application of fakes, against the stand-in. The selection is on the
// clipboard and the busy flag is set, as the capture leaves them.
struct Rewrite {
  explicit Rewrite(ProviderStub& provider_stub, std::shared_ptr<const HttpClient> http_client)
      : stub(provider_stub), client(std::move(http_client)) {
    app.clipboard.text = "selection";
    // Every step the task takes is logged; the flag must still be set at each of them.
    app.log.on_add = [this](const std::string&) { busy_at_each_step.push_back(app.state().is_processing.load()); };
  }

  // The flag is taken here as the capture would take it; if it is already held, ASSERT_TRUE ends
  // run early. The hold is moved into the task, which must release it, and tests check
  // is_processing is false afterwards.
  void run(std::string provider, std::string model, bool preview, std::string text = "selection") {
    auto busy = BusyFlagHold::take(app.state().is_processing);
    ASSERT_TRUE(busy);
    test::CapturedStdout out;
    // Both ProviderEndpoints point at the stub; the prompt "Fix it." is joined with the selection
    // to make the request text.
    rewrite_task(app.handle, client, std::move(provider), "key-0123456789", std::move(model), "Fix it.",
                 std::move(text), preview, std::move(*busy), source,
                 ProviderEndpoints{stub.base_url(), stub.base_url()});
    lines = out.lines();
  }

  // Copies the metrics out under their lock so checks read a stable snapshot.
  Metrics metrics() { return *app.state().metrics.lock(); }

  ProviderStub& stub;
  std::shared_ptr<const HttpClient> client;
  test::TestApp app;
  std::vector<std::string> lines;
  std::vector<bool> busy_at_each_step;
  ReplySource source;
};

class RewriteTaskTest : public ::testing::Test {
 protected:
  ProviderStub stub;
  std::shared_ptr<const HttpClient> client = test::test_http_client();
};

// Rows give reply (200 or a 400 with body "nope"), preview, whether a main window exists, the
// logged steps in order, the final clipboard, and whether the paste pause happens. A failure emits
// processing_complete and hides the window only if there is one, then notifies. A preview writes
// the clipboard, emits preview-update and focuses the window. A direct reply writes, hides, then
// pastes.
TEST_F(RewriteTaskTest, OutcomesAtAGlance) {
  const std::string failed = "notify Pendra Error|Failed: OpenAI API Error: nope";
  struct Row {
    bool reply;
    bool preview;
    bool window;
    std::vector<std::string> steps;
    std::string clipboard;
    bool paused;
  };
  const std::vector<Row> rows = {
      {false, false, true, {"emit processing_complete null", "window.hide", failed}, "selection", false},
      {false, true, true, {"emit processing_complete null", "window.hide", failed}, "selection", false},
      {false, true, false, {failed}, "selection", false},
      {true,
       true,
       true,
       {"clipboard.write Better", R"(emit preview-update {"original":"selection","rewritten":"Better"})",
        "window.focus"},
       "Better",
       false},
      {true, true, false, {"clipboard.write Better"}, "Better", false},
      {true,
       false,
       true,
       {"clipboard.write Better", "emit processing_complete null", "window.hide", "keystroke.paste"},
       "Better",
       true},
      {true, false, false, {"clipboard.write Better", "keystroke.paste"}, "Better", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "reply " << row.reply << ", preview " << row.preview << ", window "
                                      << row.window);
    // A 400 body "nope" becomes the message "OpenAI API Error: nope" in both the notice and the
    // debug line.
    stub.push(row.reply ? openai_reply("Better") : StubReply::json("nope", 400));
    Rewrite rewrite(stub, client);
    // With no main window, every emit, hide and focus step drops out of the expected steps.
    if (!row.window) rewrite.app.shell.main = nullptr;
    rewrite.run("openai", "gpt-4o", row.preview);

    EXPECT_THAT(rewrite.app.log.entries(), ElementsAreArray(row.steps));
    EXPECT_EQ(rewrite.app.clipboard.text, row.clipboard);
    // Exactly one 200 ms sleep happens, and only before a paste; no other path sleeps.
    EXPECT_EQ(rewrite.app.clock.sleeps(),
              row.paused ? std::vector<std::chrono::nanoseconds>{200ms} : std::vector<std::chrono::nanoseconds>{});
    const Metrics metrics = rewrite.metrics();
    EXPECT_EQ(metrics.rewrite_successes, row.reply ? 1u : 0u);
    EXPECT_EQ(metrics.rewrite_failures, row.reply ? 0u : 1u);
    // A latency sample is taken on failure as well as on success.
    EXPECT_EQ(metrics.latency_samples_ms.size(), 1u);
    std::vector<std::string> lines{
        "DEBUG: Sending request to OpenAI model: gpt-4o",
        row.reply ? "DEBUG: Clipboard updated." : "DEBUG: Error rewriting: OpenAI API Error: nope"};
    if (row.paused) lines.push_back("DEBUG: Performing PASTE using AppleScript key code...");
    EXPECT_EQ(rewrite.lines, lines);
    EXPECT_THAT(rewrite.busy_at_each_step, Each(true));
    EXPECT_FALSE(rewrite.app.state().is_processing.load());
  }
}

// Provider names match google or gemini regardless of case but not when padded: "google " goes to
// OpenAI, as do empty and unknown names. An empty model takes the default (gemini-2.5-flash or
// gpt-4o-mini); a blank model is not trimmed, giving %20 in the Gemini path and a single space in
// the OpenAI body.
TEST_F(RewriteTaskTest, ProviderAndModelChoice) {
  stub.set_responder(
      [](const RecordedRequest& request) { return is_openai(request) ? openai_reply("o") : gemini_reply("g"); });
  struct Row {
    std::string provider;
    std::string model;
    std::string expected_target;  // the request's path and, for OpenAI, the body's model
  };
  const std::vector<Row> rows = {
      {"google", "gemini-2.5-pro", "/v1beta/models/gemini-2.5-pro:generateContent"},
      {"gemini", "m", "/v1beta/models/m:generateContent"},
      {"GOOGLE", "m", "/v1beta/models/m:generateContent"},
      {"GeMiNi", "m", "/v1beta/models/m:generateContent"},
      {"google", "", "/v1beta/models/gemini-2.5-flash:generateContent"},
      {"google", " ", "/v1beta/models/%20:generateContent"},
      {"openai", "gpt-4o", "openai gpt-4o"},
      {"openai", "", "openai gpt-4o-mini"},
      {"openai", " ", "openai  "},
      {"google ", "m", "openai m"},
      {"", "m", "openai m"},
      {"anthropic", "m", "openai m"},
  };
  for (const Row& row : rows) {
    Rewrite rewrite(stub, client);
    rewrite.run(row.provider, row.model, true);
    // The last recorded request is this row's, since the stub keeps requests from earlier rows.
    const RecordedRequest sent = stub.requests().back();
    const std::string target =
        is_openai(sent) ? "openai " + nlohmann::json::parse(sent.body).at("model").get<std::string>() : sent.path;
    EXPECT_EQ(target, row.expected_target) << "provider '" << row.provider << "', model '" << row.model << "'";
  }
}

// A quota error is recognised by a 429 status, by RESOURCE_EXHAUSTED in a 400 body, or by 429
// appearing in the body text of a 500, as the number row shows. Only one fallback to
// gemini-2.5-flash is tried: a second quota error ends the run with that second error. A plain 503
// and a first model already equal to flash (including the empty default) never fall back.
TEST_F(RewriteTaskTest, GeminiFallsBackOnceOnQuotaErrors) {
  const StubReply quota = StubReply::json(R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})", 429);
  const StubReply exhausted = StubReply::json(R"({"error":{"status":"RESOURCE_EXHAUSTED"}})", 400);
  const StubReply number = StubReply::json(R"({"error":{"id":14290}})", 500);
  const StubReply down = StubReply::json("down", 503);
  struct Row {
    std::string provider;
    std::string model;
    std::vector<StubReply> replies;
    std::vector<std::string> paths;  // the models asked, in order
    std::string outcome;             // the notice, or the text put on the clipboard
  };
  const std::vector<Row> rows = {
      {"google", "gemini-2.5-pro", {quota, gemini_reply("saved")}, {"gemini-2.5-pro", "gemini-2.5-flash"}, "saved"},
      {"gemini",
       "gemini-2.5-pro",
       {exhausted, down},
       {"gemini-2.5-pro", "gemini-2.5-flash"},
       "Failed: Google API Error: down"},
      {"google",
       "gemini-2.5-pro",
       {quota, quota},
       {"gemini-2.5-pro", "gemini-2.5-flash"},
       "Failed: Google API Error: " + quota.body},
      {"google", "gemini-1.5-pro", {number, gemini_reply("saved")}, {"gemini-1.5-pro", "gemini-2.5-flash"}, "saved"},
      {"google", "gemini-2.5-flash", {quota}, {"gemini-2.5-flash"}, "Failed: Google API Error: " + quota.body},
      {"google", "", {quota}, {"gemini-2.5-flash"}, "Failed: Google API Error: " + quota.body},
      {"google", "gemini-2.5-pro", {down}, {"gemini-2.5-pro"}, "Failed: Google API Error: down"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model + " answered " + row.replies.front().body);
    // Rows share the stub, so this row's requests start at this index.
    const std::size_t before = stub.requests().size();
    for (const StubReply& reply : row.replies) stub.push(reply);
    Rewrite rewrite(stub, client);
    rewrite.run(row.provider, row.model, true);

    std::vector<std::string> asked;
    const auto requests = stub.requests();
    // Cuts the model name out of each path, between the /v1beta/models/ prefix and the colon
    // before the method.
    for (std::size_t i = before; i < requests.size(); ++i) {
      asked.push_back(requests[i].path.substr(std::string("/v1beta/models/").size(),
                                              requests[i].path.find(':') - std::string("/v1beta/models/").size()));
    }
    EXPECT_EQ(asked, row.paths);
    const bool fell_back = row.paths.size() == 2;
    // The line names the model as requested; rows that do not fall back expect it zero times.
    const std::string fallback_line = "DEBUG: Quota exceeded for " + row.model + ". Falling back to gemini-2.5-flash.";
    EXPECT_EQ(std::count(rewrite.lines.begin(), rewrite.lines.end(), fallback_line), fell_back ? 1 : 0);
    // The first error of a fallback is neither written nor shown: one error line at most.
    EXPECT_LE(std::count_if(rewrite.lines.begin(), rewrite.lines.end(),
                            [](const std::string& line) { return line.rfind("DEBUG: Error rewriting: ", 0) == 0; }),
              1);
    if (row.outcome.rfind("Failed: ", 0) == 0) {
      EXPECT_THAT(rewrite.app.shell.notices(),
                  ElementsAre(std::pair<std::string, std::string>("Pendra Error", row.outcome)));
    } else {
      EXPECT_THAT(rewrite.app.shell.notices(), IsEmpty());
      EXPECT_EQ(rewrite.app.clipboard.text, row.outcome);
    }
  }
}

// The same quota body that makes Gemini fall back gives OpenAI one request and one failure.
TEST_F(RewriteTaskTest, OpenAiNeverFallsBack) {
  stub.push(StubReply::json(R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})", 429));
  Rewrite rewrite(stub, client);
  rewrite.run("openai", "gpt-4o", false);
  EXPECT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(rewrite.metrics().rewrite_failures, 1u);
}

// A failure counts as a timeout by its text alone, case-insensitively, once per failure even when
// both phrases appear; the 504 status with "overloaded" counts no timeout.
TEST_F(RewriteTaskTest, TimeoutFailuresAreCountedByTheirText) {
  struct Row {
    std::string body;
    std::uint64_t timeouts;
  };
  const std::vector<Row> rows = {
      {"Gateway Timeout", 1}, {"REQUEST TIMED OUT", 1}, {"a timeout, then timed out again", 1}, {"overloaded", 0}};
  for (const Row& row : rows) {
    stub.push(StubReply::text(504, row.body));
    Rewrite rewrite(stub, client);
    rewrite.run("openai", "gpt-4o", false);
    EXPECT_EQ(rewrite.metrics().rewrite_failures, 1u) << row.body;
    EXPECT_EQ(rewrite.metrics().timeout_failures, row.timeouts) << row.body;
  }

  // The client's own time limit fails with its sending description, which names no time-out.
  StubReply slow = openai_reply("late");
  // The reply arrives 10 s late while the client gives up after 150 ms.
  slow.delay = 10s;
  stub.push(slow);
  Rewrite rewrite(stub, test::test_http_client(150ms));
  rewrite.run("openai", "gpt-4o", false);
  EXPECT_EQ(rewrite.metrics().rewrite_failures, 1u);
  EXPECT_EQ(rewrite.metrics().timeout_failures, 0u);
  EXPECT_THAT(rewrite.lines, Contains("DEBUG: Error rewriting: Request failed: error sending request for url (" +
                                      stub.base_url() + "/v1/chat/completions)"));
}

// The clock moves inside the responder, so the sample spans the whole exchange: 2,345,678,901 ns
// truncates to 2345 ms. In the second run gemini-2.5-pro meets a 429, falls back, meets it again;
// two 1,500 ms steps give one 3000 ms sample.
TEST_F(RewriteTaskTest, LatencyCoversTheWholeProviderExchangeInWholeMilliseconds) {
  Rewrite once(stub, client);
  stub.set_responder([&](const RecordedRequest&) {
    once.app.clock.advance(2'345'678'901ns);
    return openai_reply("ok");
  });
  once.run("openai", "gpt-4o", false);
  EXPECT_THAT(once.metrics().latency_samples_ms, ElementsAre(2345u));

  Rewrite twice(stub, client);
  stub.set_responder([&](const RecordedRequest&) {
    twice.app.clock.advance(1'500ms);
    return StubReply::json("429", 429);
  });
  twice.run("google", "gemini-2.5-pro", false);
  EXPECT_THAT(twice.metrics().latency_samples_ms, ElementsAre(3000u));
}

// Whether opening or writing fails, the reply still counts as a success and "Clipboard updated."
// is still printed, yet there is no pause and no paste; the error is notified as "Failed: " plus
// its text and the window is hidden.
TEST_F(RewriteTaskTest, ClipboardThatCannotBeWrittenIsNotPasted) {
  for (const bool open_fails : {false, true}) {
    stub.push(openai_reply("Better"));
    Rewrite rewrite(stub, client);
    if (open_fails) {
      rewrite.app.clipboard.fail_open = "The clipboard cannot be opened";
    } else {
      rewrite.app.clipboard.fail_write = "The clipboard is busy";
    }
    rewrite.run("openai", "gpt-4o", false);
    const std::string error = open_fails ? "The clipboard cannot be opened" : "The clipboard is busy";
    EXPECT_THAT(rewrite.app.keystrokes.sent, IsEmpty());
    EXPECT_THAT(rewrite.app.clock.sleeps(), IsEmpty());
    EXPECT_THAT(rewrite.app.shell.notices(),
                ElementsAre(std::pair<std::string, std::string>("Pendra Error", "Failed: " + error)));
    EXPECT_THAT(rewrite.app.log.entries(), Contains("window.hide"));
    EXPECT_THAT(rewrite.lines, Contains("DEBUG: Clipboard updated."));
    EXPECT_EQ(rewrite.metrics().rewrite_successes, 1u);
    EXPECT_EQ(rewrite.metrics().rewrite_failures, 0u);
    EXPECT_FALSE(rewrite.app.state().is_processing.load());
  }
}

// In preview, a failed write still emits preview-update once and notifies nothing.
TEST_F(RewriteTaskTest, ClipboardThatCannotBeWrittenStillReachesThePreview) {
  stub.push(openai_reply("Better"));
  Rewrite rewrite(stub, client);
  rewrite.app.clipboard.fail_write = "The clipboard is busy";
  rewrite.run("openai", "gpt-4o", true);
  ASSERT_EQ(rewrite.app.shell.main->emitted.size(), 1u);
  EXPECT_EQ(rewrite.app.shell.main->emitted[0].first, "preview-update");
  EXPECT_THAT(rewrite.app.shell.notices(), IsEmpty());
}

// A failed paste only prints an ERROR line, which comes last; the text stays on the clipboard and
// the run still counts as a success.
TEST_F(RewriteTaskTest, FailedPasteIsOnlyALine) {
  stub.push(openai_reply("Better"));
  Rewrite rewrite(stub, client);
  rewrite.app.keystrokes.results.push_back(fail("XTest is missing"));
  rewrite.run("openai", "gpt-4o", false);
  EXPECT_EQ(rewrite.lines.back(), "ERROR: Auto-paste failed: XTest is missing");
  EXPECT_THAT(rewrite.app.shell.notices(), IsEmpty());
  EXPECT_EQ(rewrite.app.clipboard.text, "Better");
  EXPECT_EQ(rewrite.metrics().rewrite_successes, 1u);
  EXPECT_FALSE(rewrite.app.state().is_processing.load());
}

// The paste is typed only when the focused window's id matches the source's and the keystrokes
// report no refusal. Any other case leaves the reply on the clipboard, prints why, and notifies
// under the source's action name. The first case sets line to nullptr, so no skip line is checked
// there.
TEST_F(RewriteTaskTest, ReplyIsPastedOnlyIntoTheWindowItsTextCameFrom) {
  constexpr WindowId SOURCE = 7;
  struct Case {
    const char* name;
    std::optional<FocusedWindow> focus;  // at paste time
    bool pasted;
    Delivery refusal = Delivery::typed;
    const char* line = "DEBUG: Paste skipped: its window no longer has the focus";
  };
  const Case cases[] = {
      {"the source has the focus", FocusedWindow{SOURCE, false}, true, Delivery::typed, nullptr},
      {"the user went to another window", FocusedWindow{8, false}, false},
      {"no window has the focus", std::nullopt, false},
      {"no paste key is known in the source", FocusedWindow{SOURCE, false}, false, Delivery::no_keys,
       "DEBUG: Paste skipped: no paste key is known for its window"},
      {"the source's selection was taken", FocusedWindow{SOURCE, false}, false, Delivery::selection_lost,
       "DEBUG: Paste skipped: its window lost its selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub.push(openai_reply("Better"));
    Rewrite rewrite(stub, client);
    rewrite.source = ReplySource{FocusedWindow{SOURCE, false}, "Fix Grammar"};
    rewrite.app.keystrokes.focus = c.focus;
    rewrite.app.keystrokes.refusal = c.refusal;
    rewrite.run("openai", "gpt-4o", false);
    EXPECT_EQ(rewrite.app.clipboard.text, "Better");
    if (c.line != nullptr) {
      EXPECT_THAT(rewrite.lines, Contains(c.line));
    }
    if (c.pasted) {
      EXPECT_THAT(rewrite.app.keystrokes.sent, ElementsAre(Keystroke::paste));
      EXPECT_THAT(rewrite.app.shell.notices(), IsEmpty());
    } else {
      EXPECT_THAT(rewrite.app.keystrokes.sent, IsEmpty());
      EXPECT_THAT(rewrite.app.shell.notices(), ElementsAre(std::pair<std::string, std::string>(
                                                   "Fix Grammar", "The rewritten text is on the clipboard.")));
    }
    // The focus is the user's: it is never taken back on this road.
    EXPECT_THAT(rewrite.app.log.entries(), Not(Contains(HasSubstr("focus.return"))));
    EXPECT_EQ(rewrite.metrics().rewrite_successes, 1u);
    EXPECT_FALSE(rewrite.app.state().is_processing.load());
  }
}

// Preview types nothing; it stores the source in preview_source so a later paste can target the
// same window and action.
TEST_F(RewriteTaskTest, PreviewKeepsTheSourceForItsPaste) {
  stub.push(openai_reply("Better"));
  Rewrite rewrite(stub, client);
  rewrite.source = ReplySource{FocusedWindow{7, false}, "Fix Grammar"};
  rewrite.run("openai", "gpt-4o", true);
  const ReplySource kept = *rewrite.app.state().preview_source.lock();
  ASSERT_TRUE(kept.window.has_value());
  EXPECT_EQ(kept.window->id, 7u);
  EXPECT_EQ(kept.action, "Fix Grammar");
  EXPECT_THAT(rewrite.app.keystrokes.sent, IsEmpty());
}

// An empty reply is still written to the clipboard and pasted, clearing the selection.
TEST_F(RewriteTaskTest, EmptyReplyReplacesTheSelectionWithNothing) {
  stub.push(openai_reply(""));
  Rewrite rewrite(stub, client);
  rewrite.run("openai", "gpt-4o", false);
  EXPECT_EQ(rewrite.app.clipboard.writes, std::vector<std::string>{""});
  EXPECT_THAT(rewrite.app.keystrokes.sent, ElementsAre(Keystroke::paste));
  EXPECT_EQ(rewrite.metrics().rewrite_successes, 1u);
}

// The byte \xE9 is not valid UTF-8, so it is replaced with U+FFFD (EF BF BD) both in the preview
// payload and in the request text, which is the prompt, two newlines, then the selection.
TEST_F(RewriteTaskTest, SelectionThatIsNotUtf8NeverBreaksTheRoad) {
  stub.push(gemini_reply("fixed"));
  Rewrite rewrite(stub, client);
  rewrite.run("google", "m", true, "caf\xE9");
  ASSERT_EQ(rewrite.app.shell.main->emitted.size(), 1u);
  EXPECT_EQ(rewrite.app.shell.main->emitted[0].second,
            (nlohmann::json{{"original", "caf\xEF\xBF\xBD"}, {"rewritten", "fixed"}}));
  EXPECT_EQ(nlohmann::json::parse(stub.requests().back().body).dump(),
            "{\"contents\":[{\"parts\":[{\"text\":\"Fix it.\\n\\ncaf\xEF\xBF\xBD\"}]}]}");
  EXPECT_FALSE(rewrite.app.state().is_processing.load());
}

}  // namespace
}  // namespace pendra
