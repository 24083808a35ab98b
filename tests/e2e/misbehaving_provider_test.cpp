// with-session: --tray
// A provider that misbehaves on a large scale, against the whole program under a session bus of default
// limits: each case ends in its failure at bounded cost, and the press after it rewrites as usual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/http_client.h"
#include "core/shown_text.h"
#include "core/unicode.h"
#include "support/occurrences.h"
#include "support/process_memory.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/rewrite_suite.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;
using test::notification_log;
using test::StubReply;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* KEY = "sk-echo-0123456789ab";
// Prefix of each failure line the program prints. Counting it before and after a press shows which
// line the press added.
constexpr std::string_view ERROR_LINE = "DEBUG: Error rewriting: ";
// Counted in the notification log. One more after a press shows the press was accepted, not
// refused.
constexpr std::string_view WORKING_NOTICE = "\"Working on 'Polish, Professional'...\"";

// The highest resident memory of the process so far (VmHWM), in bytes.
std::size_t peak_resident_bytes(pid_t pid) {
  // status_kib gives kibibytes. Scaling to bytes lets cases compare against bounds written as
  // shifts, e.g. 300 MiB is 300 << 20.
  return static_cast<std::size_t>(test::status_kib(pid, "VmHWM")) * 1024;
}

// The process's resident memory now, in bytes, after its peak has been set back to it: what a later
// peak_resident_bytes rises above is then this case's own.
std::size_t reset_peak_resident_bytes(pid_t pid) {
  return static_cast<std::size_t>(test::reset_peak_kib(pid)) * 1024;
}

// One program, with one key, serves every case. So each case ends with expect_next_press_rewrites,
// which proves the program was left able to rewrite for the next case.
class MisbehavingProvider : public test::RewriteSuite<> {
 protected:
  // The key is stored before the program starts. The start is awaited once for the suite.
  static void SetUpTestSuite() {
    RewriteSuite::SetUpTestSuite();
    test::store_api_key("openai_api_key", KEY);
    program_ = new test::RunningProgram(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
    // Kept rather than asserted here, so SetUp can fail each case with the program's output.
    ready_ = program_->wait_until_ready();
  }
  static void TearDownTestSuite() {
    // The program goes before the base suite's teardown, reversing the order of setup.
    delete program_;
    RewriteSuite::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << program_->output();
    // Each case gets a fresh field, so no text carries over from the previous case.
    field_ = std::make_unique<test::TextField>(*gtk_);
  }

  // Presses Alt+P on the selection and waits for the failure's line, which it returns.
  std::string press_until_failure(const std::string& selection) {
    // Counted before the press, so a failure line from an earlier case is not taken for this
    // one's.
    const std::size_t failures = test::occurrences(program_->output(), ERROR_LINE);
    field_->select_all_of(selection);
    test::press_option_p();
    // An EXPECT, not an ASSERT, so a timeout still returns. The output is cut to its first 10,000
    // characters because some cases make it very long.
    EXPECT_TRUE(eventually([&] { return test::occurrences(program_->output(), ERROR_LINE) > failures; }))
        << program_->output().substr(0, 10'000);
    const std::string output = program_->output();
    // rfind picks the newest failure line, which is the one this press added.
    const auto start = output.rfind(ERROR_LINE);
    // With no failure line at all, an empty string makes the caller's comparison fail.
    if (start == std::string::npos) return {};
    // If the line has no newline yet, find gives npos, and substr then takes the rest of the
    // output.
    return output.substr(start, output.find('\n', start) - start);
  }

  // The press after a failure is accepted at once, its notice arrives, and the reply replaces the selection.
  void expect_next_press_rewrites() {
    const std::size_t notices = test::occurrences(notification_log(), WORKING_NOTICE);
    stub_->push(StubReply::json(test::openai_reply("Rewritten after it.").dump()));
    field_->select_all_of("the next sentence");
    test::press_option_p();
    EXPECT_TRUE(eventually([&] { return field_->text() == "Rewritten after it."; }))
        << field_->text() << "\n"
        << program_->output().substr(0, 10'000);
    EXPECT_TRUE(eventually([&] { return test::occurrences(notification_log(), WORKING_NOTICE) > notices; }));
  }

  static test::RunningProgram* program_;
  static bool ready_;
  std::unique_ptr<test::TextField> field_;
};

test::RunningProgram* MisbehavingProvider::program_ = nullptr;
bool MisbehavingProvider::ready_ = false;

TEST_F(MisbehavingProvider, ErrorBodyEchoingTheKeyThreeHundredThousandTimesIsReportedCutAndHidden) {
  std::string echo;
  // Each echo is 20 key bytes plus the 2-byte UTF-8 é. 300,000 of them make a 6,600,000-byte body.
  for (int i = 0; i < 300'000; ++i) echo.append(KEY).append("\xC3\xA9");  // é between the echoes
  stub_->push(StubReply::text(401, echo));

  const std::string line = press_until_failure("echo my key");
  // Each key has become *** while each é survives, so the key is hidden before the text is cut.
  EXPECT_THAT(line, StartsWith("DEBUG: Error rewriting: OpenAI API Error: ***\xC3\xA9***\xC3\xA9"));
  EXPECT_THAT(line, EndsWith(CUT_MARK));
  // The shown part is at most SHOWN_TEXT_MAX_BYTES. Valid UTF-8 means the cut did not split an é.
  EXPECT_LE(line.size(), ERROR_LINE.size() + SHOWN_TEXT_MAX_BYTES);
  EXPECT_TRUE(is_valid_utf8(line));
  ASSERT_TRUE(
      eventually([] { return notification_log().find("\"Failed: OpenAI API Error: ***") != std::string::npos; }));
  const std::string log = notification_log();
  const std::string notice = log.substr(log.find("\"Failed: OpenAI API Error: ***"));
  // The notice's quoted text also ends in the cut mark.
  EXPECT_THAT(notice.substr(0, notice.find('\n')), HasSubstr(std::string(CUT_MARK) + "\""));
  EXPECT_THAT(log, Not(HasSubstr(KEY)));
  EXPECT_FALSE(program_->printed(KEY));
  // A failed rewrite leaves the selection as it was.
  EXPECT_EQ(field_->text(), "echo my key");
  expect_next_press_rewrites();
}

TEST_F(MisbehavingProvider, UnclosedReplyOfThreeHundredMegabytesStopsAtTheLimit) {
  const std::string piece(64 * 1024, 'a');
  // The JSON string is never closed: 4,800 pieces of 64 KiB make 300 MiB.
  stub_->push(StubReply::streamed(200, R"({"choices":[{"message":{"content":")", piece, 300 * 16));

  EXPECT_EQ(press_until_failure("a sentence"), "DEBUG: Error rewriting: Parse error: request or response body error");
  const std::size_t peak = peak_resident_bytes(program_->process().pid());
  RecordProperty("peak_resident_mib", std::to_string(peak >> 20));
  EXPECT_GT(peak, 0u);
  // Two copies of the 300 MiB stream would pass this bound.
  EXPECT_LT(peak, std::size_t{512} << 20) << "peak resident memory, MiB: " << (peak >> 20);
  EXPECT_EQ(field_->text(), "a sentence");
  expect_next_press_rewrites();
}

TEST_F(MisbehavingProvider, EndlessTrailersOrChunkExtensionEndAtTheLimitWithLittleMemory) {
  // A 2-byte chunk, then the zero-size last chunk. After it only trailers may follow, and these
  // never end with a blank line.
  const std::string last_chunk = "2\r\n{}\r\n0\r\n";
  // Each trailer line is 1,037 bytes (11 + 1,024 + 2). 4,000,000 of them make about 4 GB.
  const std::string trailer = "X-Trailer: " + std::string(1024, 't') + "\r\n";
  struct Row {
    const char* name;
    const char* property;  // where the peak is recorded
    StubReply reply;
    std::string line;
  };
  // Each would go on for four gigabytes, written as fast as the program takes them.
  const std::vector<Row> rows = {
      {"trailers after a reply", "trailers_peak_mib", StubReply::framed(200, last_chunk, trailer, 4'000'000),
       "DEBUG: Error rewriting: Parse error: request or response body error"},
      {"trailers after an error reply", "error_trailers_peak_mib",
       StubReply::framed(500, last_chunk, trailer, 4'000'000), "DEBUG: Error rewriting: OpenAI API Error: "},
      {"a chunk extension", "chunk_extension_peak_mib",
       StubReply::framed(200, "2;name=", std::string(1024, 'e'), 4'000'000),
       "DEBUG: Error rewriting: Parse error: request or response body error"},
  };
  for (const Row& row : rows) {
    // The peak is set back per row, so each row's peak is its own, not that of an earlier row or
    // case.
    reset_peak_resident_bytes(program_->process().pid());
    stub_->push(row.reply);
    EXPECT_EQ(press_until_failure("a sentence"), row.line) << row.name;
    const std::size_t peak = peak_resident_bytes(program_->process().pid());
    RecordProperty(row.property, std::to_string(peak >> 20));
    EXPECT_LT(peak, std::size_t{300} << 20) << row.name << ": peak resident memory, MiB: " << (peak >> 20);
    // No reply time recorded: the stream had not run to its end when the press failed.
    EXPECT_FALSE(stub_->requests().back().replied_at.has_value()) << row.name;
    EXPECT_EQ(field_->text(), "a sentence");
    expect_next_press_rewrites();
  }
}

TEST_F(MisbehavingProvider, EightMegabytesOfEmptyObjectsCostLittleAboveIdle) {
  std::string body = "[";
  while (body.size() + 6 <= MAX_REPLY_BODY_BYTES) body += "{},";
  // The loop stops once fewer than 6 bytes of room remain. These final 3 bytes keep the body
  // within MAX_REPLY_BODY_BYTES.
  body += "{}]";
  // Idle is measured and the peak reset just before the reply, so peak minus idle is this reply's
  // cost.
  const std::size_t idle = reset_peak_resident_bytes(program_->process().pid());
  stub_->push(StubReply::json(body));

  // The body parses as JSON but is an array, not an OpenAI response.
  EXPECT_EQ(press_until_failure("a sentence"), "DEBUG: Error rewriting: Failed to parse OpenAI response");
  const std::size_t peak = peak_resident_bytes(program_->process().pid());
  RecordProperty("idle_mib", std::to_string(idle >> 20));
  RecordProperty("peak_above_idle_mib", std::to_string((peak - idle) >> 20));
  EXPECT_GT(idle, 0u);
  EXPECT_LT(peak - idle, std::size_t{150} << 20) << "peak above idle, MiB: " << ((peak - idle) >> 20);
  expect_next_press_rewrites();
}

TEST_F(MisbehavingProvider, KeyEchoedInAnotherSpellingIsHiddenToo) {
  struct Row {
    const char* name;
    std::string spelled;
  };
  // KEY is "sk-echo-0123456789ab"; its base64 is "c2stZWNoby0wMTIzNDU2Nzg5YWI=".
  const std::vector<Row> rows = {
      {"JSON escapes mixed with plain characters", R"(\u0073k\u002D\u0065cho-0123456789\u0061b)"},
      {"percent-encoded in both cases", "%73%6B%2Decho%2d0123456789%61%62"},
      {"base64 of the whole key", "c2stZWNoby0wMTIzNDU2Nzg5YWI="},
  };
  for (const Row& row : rows) {
    // Counted per row, because every row's notice carries the same masked text.
    const std::size_t notices = test::occurrences(notification_log(), "invalid key ***");
    stub_->push(StubReply::json(R"({"error":"invalid key )" + row.spelled + R"("})", 401));
    // Every spelling reduces to the same ***, so the expected line is the same for each row.
    EXPECT_EQ(press_until_failure("echo my key"),
              R"(DEBUG: Error rewriting: OpenAI API Error: {"error":"invalid key ***"})")
        << row.name;
    EXPECT_TRUE(eventually([&] { return test::occurrences(notification_log(), "invalid key ***") > notices; }))
        << row.name;
    // The spelling itself appears nowhere, in the notices or the output.
    EXPECT_THAT(notification_log(), Not(HasSubstr(row.spelled))) << row.name;
    EXPECT_FALSE(program_->printed(row.spelled)) << row.name;
  }
  expect_next_press_rewrites();
}

TEST_F(MisbehavingProvider, WhatTheServerSendsAnIdleConnectionIsNoReplyOfTheNextPress) {
  using namespace std::chrono_literals;
  const std::string smuggled_body = test::openai_reply("SMUGGLED").dump();
  // A complete response, framed by Content-Length, sent unrequested after a press's reply. Were
  // the program to read it as the next reply, the field would show SMUGGLED.
  const std::string smuggled =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(smuggled_body.size()) +
      "\r\n\r\n" + smuggled_body;
  struct Press {
    std::string text;
    std::string unrequested;  // what the server sends the connection after this press's reply
    std::chrono::milliseconds delay;
    bool close;
  };
  // The third press's 408 comes with a close, so the fourth press must open a new connection.
  const std::vector<Press> presses = {
      {"first document", smuggled, 0ms, false},
      {"second document", smuggled, 300ms, false},
      // As some servers and load balancers do before they drop an idle connection.
      {"third document", "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 1000ms,
       true},
      {"fourth document", "", 0ms, false},
  };
  for (const Press& press : presses) {
    const std::size_t failures = test::occurrences(program_->output(), ERROR_LINE);
    const std::size_t written = stub_->unrequested_written();
    StubReply reply = StubReply::json(test::openai_reply("rewrite of: " + press.text).dump());
    reply.unrequested = press.unrequested;
    reply.unrequested_delay = press.delay;
    reply.close_after_unrequested = press.close;
    stub_->push(reply);
    field_->select_all_of(press.text);
    test::press_option_p();
    EXPECT_TRUE(eventually(
        [&] { return field_->text() != press.text || test::occurrences(program_->output(), ERROR_LINE) > failures; }));
    EXPECT_EQ(field_->text(), "rewrite of: " + press.text) << program_->output().substr(0, 10'000);
    // The next press comes once the server has said its piece on the idle connection.
    if (!press.unrequested.empty()) {
      // The unrequested bytes must already sit on the idle connection before the next request goes
      // out.
      EXPECT_TRUE(eventually([&] { return stub_->unrequested_written() > written; }));
    }
  }
}

TEST_F(MisbehavingProvider, TenRepliesOfTheLargestSizeLeaveAboutAsMuchMemoryAsOne) {
  // Each reply is 64 bytes short of the limit.
  const std::string reply(MAX_REPLY_BODY_BYTES - 64, 'r');
  const std::string body = test::openai_reply(reply).dump();
  std::vector<long> resident_mib;
  for (int i = 1; i <= 10; ++i) {
    const std::string selection = "sentence " + std::to_string(i);
    stub_->push(StubReply::json(body));
    field_->select_all_of(selection);
    test::press_option_p();
    // The field takes what fits of it.
    ASSERT_TRUE(eventually([&] { return field_->text().rfind("rrrr", 0) == 0; }))
        << program_->output().substr(0, 10'000);
    // Taken after each reply: VmRSS in KiB, floored to MiB.
    resident_mib.push_back(test::status_kib(program_->process().pid(), "VmRSS") / 1024);
  }
  RecordProperty("resident_after_one_mib", std::to_string(resident_mib.front()));
  RecordProperty("resident_after_ten_mib", std::to_string(resident_mib.back()));
  // Each reply's buffers went back: what is left over after ten is what one may still hold (its reply on
  // the clipboard, a copy being handed over), not ten replies' worth.
  EXPECT_LT(resident_mib.back(), resident_mib.front() + 40)
      << "resident memory after each reply, MiB: " << testing::PrintToString(resident_mib);
  expect_next_press_rewrites();
}

TEST_F(MisbehavingProvider, ErrorBodyOfFortyMegabytesLeavesTheDesktopConnectionWhole) {
  // Forty 1 MiB chunks with status 500 make a 40 MiB error body.
  stub_->push(StubReply::streamed(500, {}, std::string(1024 * 1024, 'x'), 40));

  // Nothing of the error body is shown, since the line ends after the prefix.
  EXPECT_EQ(press_until_failure("a sentence"), "DEBUG: Error rewriting: OpenAI API Error: ");
  EXPECT_TRUE(
      eventually([] { return notification_log().find("\"Failed: OpenAI API Error: \"") != std::string::npos; }));
  expect_next_press_rewrites();
}

TEST_F(MisbehavingProvider, RedirectToAnotherHostSendsNothingThere) {
  test::ProviderStub elsewhere(0, "127.0.0.2");
  elsewhere.push(StubReply::json(test::openai_reply("Rewritten elsewhere.").dump()));
  // A 307 keeps the method and body. Following it would send the selection to the other host.
  stub_->push(StubReply::redirect(307, elsewhere.base_url() + "/v1/chat/completions"));

  EXPECT_EQ(press_until_failure("my private sentence"),
            "DEBUG: Error rewriting: Request failed: error following redirect for url (" + elsewhere.base_url() +
                "/v1/chat/completions)");
  // Not even a connection was made, let alone a request.
  EXPECT_EQ(elsewhere.connections(), 0u);
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(field_->text(), "my private sentence");
  expect_next_press_rewrites();
}

}  // namespace
}  // namespace pendra
