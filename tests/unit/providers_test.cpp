/*
 * Tests call_openai and call_gemini against a local stub server. It checks the exact request bytes
 * each sends and how each reply body and status becomes a reply or an error text. It also covers
 * the reply body limit, charset decoding of error bodies, the debug line written per request and
 * the wording of sending failures. check_table queues one stub reply per row before calling once,
 * so each row is answered by its own reply in order. Every error text is checked to hold no part
 * of the key, which shows as "***" wherever a body echoes it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/providers.h"
#include "ai/text_decoding.h"
#include "support/capture_stdout.h"
#include "support/provider_stub.h"
#include "support/test_http_client.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::ProviderStub;
using test::StubReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The key holds "SECRET", so a leak into any error text can be found by that word alone.
constexpr const char* KEY = "sk-SECRET-key-0123456789";

// The outcome as one text, so a table can hold both kinds.
std::string outcome_text(const Result<std::string>& result) {
  // Success and failure each get their own prefix, so a single expected string in a table row can
  // name either one.
  return result ? "reply: " + result.value() : "error: " + result.error();
}

// Sets cut_body_after to the given count; the rows using this expect a body that ends early.
StubReply cut(StubReply reply, std::size_t after) {
  reply.cut_body_after = after;
  return reply;
}

// Sets close_without_reply, so the call fails while sending.
StubReply hang_up() {
  StubReply reply;
  reply.close_without_reply = true;
  return reply;
}

struct Row {
  const char* name;
  StubReply reply;
  std::string expected;  // "reply: ..." or "error: ..."
};

class ProvidersTest : public ::testing::Test {
 protected:
  Result<std::string> openai(std::string_view key = KEY, std::string_view text = "Hello") {
    return call_openai(*client, key, "gpt-4o", "Be brief.", text, stub.base_url());
  }
  // The model is a parameter because it becomes part of the request path.
  Result<std::string> gemini(std::string_view model = "gemini-2.5-pro") {
    return call_gemini(*client, KEY, model, "Be brief.", "Hello", stub.base_url());
  }

  // Runs each row against the provider, checking the outcome and that the key is in no error text.
  void check_table(const std::vector<Row>& rows, const std::function<Result<std::string>()>& call) {
    for (const Row& row : rows) {
      // Exactly one reply is queued per call, so a row that made no request would leave its reply
      // for the next row.
      stub.push(row.reply);
      const std::string got = outcome_text(call());
      EXPECT_EQ(got, row.expected) << row.name;
      EXPECT_THAT(got, Not(HasSubstr("SECRET"))) << row.name;
    }
  }

  ProviderStub stub;
  // A test may replace client before calling, as the time-limit test does.
  std::shared_ptr<const HttpClient> client = test::test_http_client();
};

TEST_F(ProvidersTest, OpenAiRequestBytes) {
  stub.push(StubReply::json(R"({"choices":[{"message":{"content":"Hi"}}]})"));
  ASSERT_TRUE(openai("sk-test"));
  // The JSON keys appear in alphabetical order, the temperature is fixed at 0.7 and the key
  // travels in an Authorization header.
  const std::string body = R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Hello","role":"user"}],)"
                           R"("model":"gpt-4o","temperature":0.7})";
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].raw, fmt::format("POST /v1/chat/completions HTTP/1.1\r\n"
                                                "Host: 127.0.0.1:{}\r\n"
                                                "Accept: */*\r\n"
                                                "Authorization: Bearer sk-test\r\n"
                                                "Content-Type: application/json\r\n"
                                                "Content-Length: {}\r\n"
                                                "\r\n{}",
                                                stub.port(), body.size(), body));
}

TEST_F(ProvidersTest, GeminiRequestBytes) {
  stub.push(StubReply::json(R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]})"));
  ASSERT_TRUE(gemini());
  // Gemini gets the system prompt and the text joined by a blank line in one part, and its key
  // goes in the query, not a header.
  const std::string body = R"({"contents":[{"parts":[{"text":"Be brief.\n\nHello"}]}]})";
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].raw, fmt::format("POST /v1beta/models/gemini-2.5-pro:generateContent?key={} HTTP/1.1\r\n"
                                                "Host: 127.0.0.1:{}\r\n"
                                                "Accept: */*\r\n"
                                                "Content-Type: application/json\r\n"
                                                "Content-Length: {}\r\n"
                                                "\r\n{}",
                                                KEY, stub.port(), body.size(), body));
}

TEST_F(ProvidersTest, OpenAiRepliesAndTheirOutcomes) {
  // An error body is passed back whole, line breaks included, after "OpenAI API Error: ".
  const std::string error_body = "{\n  \"error\": {\"message\": \"Rate limit\", \"code\": 429}\n}\n";
  // Only a string at choices[0].message.content is a reply, and any other shape is a parse
  // failure. A body that is not JSON or not UTF-8 is a decoding error. Any status outside 2xx
  // gives an API error holding the body decoded from its charset, with bad bytes as U+FFFD and an
  // unknown charset read as UTF-8. An error body that is cut short or runs past the limit leaves
  // the error text empty.
  check_table(
      {
          {"content", StubReply::json(R"({"choices":[{"message":{"content":"Hi there"}}]})"), "reply: Hi there"},
          {"first of several choices",
           StubReply::json(R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})"),
           "reply: one"},
          {"empty content", StubReply::json(R"({"choices":[{"message":{"content":""}}]})"), "reply: "},
          {"any 2xx", StubReply::json(R"({"choices":[{"message":{"content":"ok"}}]})", 299), "reply: ok"},
          {"no choices", StubReply::json(R"({"id":"x"})"), "error: Failed to parse OpenAI response"},
          {"empty choices", StubReply::json(R"({"choices":[]})"), "error: Failed to parse OpenAI response"},
          {"choices not an array", StubReply::json(R"({"choices":{"0":{"message":{"content":"Hi"}}}})"),
           "error: Failed to parse OpenAI response"},
          {"null content", StubReply::json(R"({"choices":[{"message":{"content":null}}]})"),
           "error: Failed to parse OpenAI response"},
          {"number content", StubReply::json(R"({"choices":[{"message":{"content":7}}]})"),
           "error: Failed to parse OpenAI response"},
          {"message not an object", StubReply::json(R"({"choices":["Hi"]})"), "error: Failed to parse OpenAI response"},
          {"not JSON", StubReply::json("Hi there"), "error: Parse error: error decoding response body"},
          {"empty body", StubReply::json(""), "error: Parse error: error decoding response body"},
          {"not UTF-8 in JSON", StubReply::json("{\"choices\":[{\"message\":{\"content\":\"\xFF\"}}]}"),
           "error: Parse error: error decoding response body"},
          {"2xx body cut short", cut(StubReply::json(R"({"choices":[]})"), 3),
           "error: Parse error: request or response body error"},
          {"error status", StubReply::json(error_body, 429), "error: OpenAI API Error: " + error_body},
          {"error without a 2xx", StubReply::text(300, "multiple"), "error: OpenAI API Error: multiple"},
          {"error body cut short", cut(StubReply::json(error_body, 500), 5), "error: OpenAI API Error: "},
          {"error body in Latin-1", StubReply::text(400, "caf\xE9", "ISO-8859-1"),
           "error: OpenAI API Error: caf\xC3\xA9"},
          {"error body in Shift_JIS", StubReply::text(400, "\x93\xfa\x96\x7b", "\"Shift_JIS\""),
           "error: OpenAI API Error: \xE6\x97\xA5\xE6\x9C\xAC"},
          {"error body not UTF-8", StubReply::text(400, "bad \xFF\xFE byte"),
           "error: OpenAI API Error: bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
          {"unknown charset read as UTF-8", StubReply::text(400, "caf\xC3\xA9", "x-no-such-charset"),
           "error: OpenAI API Error: caf\xC3\xA9"},
          {"error body echoing the key", StubReply::json(std::string(R"({"error":"bad key )") + KEY + "\"}", 401),
           R"(error: OpenAI API Error: {"error":"bad key ***"})"},
          {"echoes side by side", StubReply::text(401, std::string(KEY) + KEY + "-" + KEY),
           "error: OpenAI API Error: ******-***"},
          {"2xx past the body limit",
           StubReply::streamed(200, R"({"choices":[{"message":{"content":")", std::string(64 * 1024, 'a'), 128),
           "error: Parse error: request or response body error"},
          {"error past the body limit", StubReply::streamed(500, "x", std::string(64 * 1024, 'x'), 128),
           "error: OpenAI API Error: "},
      },
      [&] { return openai(); });
}

TEST_F(ProvidersTest, ReplyAtTheBodyLimitIsRead) {
  const std::string start = R"({"choices":[{"message":{"content":")";
  const std::string end = R"("}}]})";
  // The content is sized so the whole body is exactly MAX_REPLY_BODY_BYTES, showing that a body at
  // the limit is still read.
  const std::string content(MAX_REPLY_BODY_BYTES - start.size() - end.size(), 'a');
  stub.push(StubReply::json(start + content + end));
  const auto reply = openai();
  ASSERT_TRUE(reply) << reply.error().substr(0, 200);
  EXPECT_EQ(reply.value().size(), content.size());
}

TEST_F(ProvidersTest, ErrorBodyEchoingTheKeyThreeHundredThousandTimes) {
  std::string echo;
  std::string hidden;
  // Each echo is the 24-character key plus a space, so 300000 of them make 7500000 bytes, which
  // the assertion below requires to fit within the body limit.
  for (int i = 0; i < 300'000; ++i) {
    echo.append(KEY).append(" ");
    hidden.append("*** ");
  }
  ASSERT_LE(echo.size(), MAX_REPLY_BODY_BYTES);
  stub.push(StubReply::text(401, echo));
  const auto reply = openai();
  ASSERT_FALSE(reply);
  // Compared with == so that a failure prints only the first 200 characters rather than the whole
  // text.
  EXPECT_TRUE(reply.error() == "OpenAI API Error: " + hidden) << reply.error().substr(0, 200);
}

TEST_F(ProvidersTest, GeminiRepliesAndTheirOutcomes) {
  // The quota body must come back exactly as sent, indentation and final newline included.
  const std::string quota = "{\n  \"error\": {\n    \"code\": 429,\n    \"status\": \"RESOURCE_EXHAUSTED\"\n  }\n}\n";
  // A reply is the text of the first part of the first candidate; a first part without "text"
  // fails even when a later part has one.
  check_table(
      {
          {"text", StubReply::json(R"({"candidates":[{"content":{"parts":[{"text":"Hi"}]}}]})"), "reply: Hi"},
          {"first candidate, first part",
           StubReply::json(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}},)"
                           R"({"content":{"parts":[{"text":"c"}]}}]})"),
           "reply: a"},
          {"empty text", StubReply::json(R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})"), "reply: "},
          {"no candidates", StubReply::json(R"({"promptFeedback":{}})"),
           "error: Failed to parse Google Gemini response"},
          {"no parts", StubReply::json(R"({"candidates":[{"content":{"parts":[]}}]})"),
           "error: Failed to parse Google Gemini response"},
          {"first part without text",
           StubReply::json(R"({"candidates":[{"content":{"parts":[{"inline":1},{"text":"b"}]}}]})"),
           "error: Failed to parse Google Gemini response"},
          {"not JSON", StubReply::json("<html>"), "error: Parse error: error decoding response body"},
          {"quota, exactly as received", StubReply::json(quota, 429), "error: Google API Error: " + quota},
          {"error body cut short", cut(StubReply::json(quota, 503), 2), "error: Google API Error: "},
      },
      [&] { return gemini(); });
}

TEST_F(ProvidersTest, EachRequestWritesItsLineWithoutTheKey) {
  // Every request is hung up on, so only the debug lines matter here, not the outcomes.
  stub.set_responder([](const test::RecordedRequest&) { return hang_up(); });
  std::vector<std::string> lines;
  {
    test::CapturedStdout out;
    (void)openai();
    (void)gemini("gemini-2.5-flash-lite");
    // The lines are taken while out is still capturing, and the block ends the capture before the
    // comparison.
    lines = out.lines();
  }
  // Each line names the provider and model only, with no key.
  EXPECT_THAT(lines, ElementsAre("DEBUG: Sending request to OpenAI model: gpt-4o",
                                 "DEBUG: Sending request to Google Gemini model: gemini-2.5-flash-lite"));
}

TEST_F(ProvidersTest, SendingFailureNamesTheEndpointWithoutTheKey) {
  stub.set_responder([](const test::RecordedRequest&) { return hang_up(); });
  // The failure names the URL without its query, so the Gemini key sent there never shows.
  EXPECT_EQ(outcome_text(openai()),
            "error: Request failed: error sending request for url (" + stub.base_url() + "/v1/chat/completions)");
  EXPECT_EQ(outcome_text(gemini()), "error: Request failed: error sending request for url (" + stub.base_url() +
                                        "/v1beta/models/gemini-2.5-pro:generateContent)");
  // A model id that moves the key out of the query: "#" starts a fragment, which is dropped too.
  const std::string odd = outcome_text(gemini("odd#model"));
  EXPECT_THAT(odd, HasSubstr("error sending request for url (" + stub.base_url() + "/v1beta/models/odd)"));
  EXPECT_THAT(odd, Not(HasSubstr("SECRET")));
}

TEST_F(ProvidersTest, TimeLimitReadsLikeAnyOtherSendingFailure) {
  // A 150 ms limit against a reply delayed by 10 s makes the call run out of time.
  client = test::test_http_client(150ms);
  StubReply slow = StubReply::json("{}");
  slow.delay = 10s;
  stub.push(slow);
  const std::string got = outcome_text(openai());
  EXPECT_EQ(got, "error: Request failed: error sending request for url (" + stub.base_url() + "/v1/chat/completions)");
  EXPECT_THAT(got, Not(HasSubstr("timed out")));
  EXPECT_THAT(got, Not(HasSubstr("timeout")));
}

TEST_F(ProvidersTest, KeyWithALineBreakIsNotSent) {
  // The line break in the key makes building the request fail, so no bytes reach the stub.
  EXPECT_EQ(outcome_text(openai("sk-a\nX-Injected: 1")), "error: Request failed: builder error");
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(ProvidersTest, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  stub.push(StubReply::json(R"({"choices":[{"message":{"content":"ok"}}]})"));
  // The stray byte "\xE9" and the lone lead byte "\xC3" each become U+FFFD in the JSON sent, and
  // the call still succeeds.
  ASSERT_EQ(outcome_text(openai(KEY, "caf\xE9 \xC3")), "reply: ok");
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_THAT(stub.requests()[0].body, HasSubstr("{\"content\":\"caf\xEF\xBF\xBD \xEF\xBF\xBD\",\"role\":\"user\"}"));
}

TEST_F(ProvidersTest, BaseAddressMayEndWithASlash) {
  stub.push(StubReply::json(R"({"choices":[{"message":{"content":"ok"}}]})"));
  // A trailing "/" on the base address does not double the slash in the request target.
  ASSERT_TRUE(call_openai(*client, KEY, "m", "p", "t", stub.base_url() + "/"));
  EXPECT_EQ(stub.requests()[0].target, "/v1/chat/completions");
}

TEST(WithJsonContentType, AddsTheHeaderOrPassesAFailureOn) {
  // with_json_content_type adds the header to a draft that was built and passes on the builder
  // error of one that was not, as for "no url".
  auto draft = with_json_content_type(post_request("http://example.com/x"));
  ASSERT_TRUE(draft);
  EXPECT_THAT(draft.value().headers, ElementsAre(HttpHeader{"Content-Type", "application/json"}));
  auto failed = with_json_content_type(post_request("no url"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().description(), "builder error");
}

TEST(TextDecoding, FindsTheCharsetParameter) {
  // charset_of gives utf-8 when the parameter is missing or empty, matches its name in any case
  // and strips quotes and trailing spaces from the value.
  EXPECT_EQ(charset_of(""), "utf-8");
  EXPECT_EQ(charset_of("application/json"), "utf-8");
  EXPECT_EQ(charset_of("text/plain; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(charset_of("text/plain;format=flowed; CharSet=\"koi8-r\" "), "koi8-r");
  EXPECT_EQ(charset_of("text/plain; charset="), "utf-8");
  // decode_text converts from the named charset into UTF-8.
  EXPECT_EQ(decode_text("\xCE\xD5", "koi8-r"), "\xD0\xBD\xD1\x83");
}

}  // namespace
}  // namespace pendra
