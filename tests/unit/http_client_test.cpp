/*
 * Tests the HTTP layer. post_request, with_header and with_body build a request draft that carries
 * either the request or an HttpFailure. HttpClient::send runs against a local ProviderStub, which
 * records each request and connection and replies with scripted StubReply values, queued by push
 * or produced by a responder. A failure names its stage and a URL stripped of query and fragment,
 * so a key in the query never shows up. A successful send may still hold a body failure after the
 * status is read. Redirects, connection reuse, and body and header limits are covered too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ai/http_client.h"
#include "support/capture_stdout.h"
#include "support/provider_stub.h"
#include "support/test_http_client.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::ProviderStub;
using test::StubReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// POSTs the body "{}" to a path on the stub.
RequestDraft post_to(const ProviderStub& stub, std::string_view path) {
  return with_body(post_request(stub.base_url() + std::string(path)), "{}");
}

// A reply converts to true on success; a failure is shown by its description.
std::string description_of(const Result<HttpResponse, HttpFailure>& reply) {
  return reply ? "a reply" : reply.error().description();
}

// Only the send and redirect stages name a URL in their description.
TEST(HttpFailure, DescribesTheStageAndTheUrlOnly) {
  EXPECT_EQ((HttpFailure{HttpStage::builder, {}}).description(), "builder error");
  EXPECT_EQ((HttpFailure{HttpStage::send, "http://h/p"}).description(), "error sending request for url (http://h/p)");
  EXPECT_EQ((HttpFailure{HttpStage::redirect, "http://h/p"}).description(),
            "error following redirect for url (http://h/p)");
  EXPECT_EQ((HttpFailure{HttpStage::body, {}}).description(), "request or response body error");
  EXPECT_EQ((HttpFailure{HttpStage::decode, {}}).description(), "error decoding response body");
}

// safe_url drops the query, the fragment and the default port 443. Here '#' comes before
// ":generateContent", so everything after it is fragment. A space is percent-encoded in both url
// and safe_url, and url_without_query gives "" for text that is not a URL.
TEST(RequestDraft, KeepsTheUrlWithoutQueryOrFragmentForFailures) {
  auto draft = post_request("https://example.com:443/v1beta/models/m#x:generateContent?key=secret");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft.value().safe_url, "https://example.com/v1beta/models/m");
  auto spaced = post_request("http://127.0.0.1:9/v1beta/models/a b:generateContent?key=secret");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced.value().url, "http://127.0.0.1:9/v1beta/models/a%20b:generateContent?key=secret");
  EXPECT_EQ(spaced.value().safe_url, "http://127.0.0.1:9/v1beta/models/a%20b:generateContent");
  EXPECT_EQ(url_without_query("http://h/p?key=secret#frag"), "http://h/p");
  EXPECT_EQ(url_without_query("no url"), "");
}

// Only http and https URLs are taken, and a URL with a newline is refused. Header values with CR,
// LF, NUL or DEL, and a header name with a space, fail with "builder error", while a tab and UTF-8
// bytes are accepted.
TEST(RequestDraft, RefusesWhatCannotBeSent) {
  EXPECT_FALSE(post_request("not a url"));
  EXPECT_FALSE(post_request("ftp://example.com/file"));
  EXPECT_FALSE(post_request("http://example.com/a\nb"));
  auto base = post_request("http://example.com/");
  using namespace std::string_view_literals;
  for (std::string_view bad : {"Bearer a\nb"sv, "Bearer a\rb"sv, "a\0b"sv, "a\x7f"sv}) {
    auto draft = with_header(base, "Authorization", bad);
    ASSERT_FALSE(draft) << bad;
    EXPECT_EQ(draft.error().description(), "builder error");
  }
  EXPECT_FALSE(with_header(base, "Bad Name", "x"));
  EXPECT_TRUE(with_header(base, "Authorization", "Bearer a\tb \xC3\xA9"));
  // A failed draft passes every later step unchanged.
  auto failed = with_body(with_header(with_header(base, "X", "a\nb"), "Y", "fine"), "body");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, HttpStage::builder);
}

// Each test gets its own stub server and the shared test client.
class HttpClientTest : public ::testing::Test {
 protected:
  ProviderStub stub;
  std::shared_ptr<const HttpClient> client = test::test_http_client();
};

TEST_F(HttpClientTest, ReadsStatusContentTypeAndBody) {
  // The charset given to the stub reply comes back as part of content_type.
  stub.push(StubReply::text(418, "short and stout", "iso-8859-1"));
  auto reply = client->send(post_to(stub, "/tea"));
  ASSERT_TRUE(reply) << description_of(reply);
  EXPECT_EQ(reply.value().status, 418);
  EXPECT_EQ(reply.value().content_type, "text/plain; charset=iso-8859-1");
  ASSERT_TRUE(reply.value().body);
  EXPECT_EQ(reply.value().body.value(), "short and stout");
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].method, "POST");
  EXPECT_EQ(stub.requests()[0].body, "{}");
}

// Six sequential requests, three of them from separate short-lived threads, must all travel over a
// single kept-alive connection.
TEST_F(HttpClientTest, ConsecutiveRequestsShareOneConnectionFromAnyThread) {
  stub.set_responder([](const test::RecordedRequest&) { return StubReply::json("{}"); });
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->send(post_to(stub, "/same")));
  for (int i = 0; i < 3; ++i) {
    std::thread([&] { EXPECT_TRUE(client->send(post_to(stub, "/other-thread"))); }).join();
  }
  EXPECT_EQ(stub.requests().size(), 6u);
  EXPECT_EQ(stub.connections(), 1u);
}

// After the first reply the server writes bytes nobody asked for: a whole extra response, at once
// or later, or a 408 followed by a close. The client must not reuse that connection, so the second
// request opens a new one.
TEST_F(HttpClientTest, ConnectionOnWhichTheServerSpokeUnaskedIsNotReused) {
  struct Row {
    const char* name;
    std::string unrequested;
    std::chrono::milliseconds delay;
    bool close;
  };
  const std::string smuggled = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nSMUGGLED";
  const std::vector<Row> rows = {
      {"another reply at once", smuggled, 0ms, false},
      {"another reply a moment later", smuggled, 300ms, false},
      {"a time-out reply, then the end", "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n", 1000ms, true},
  };
  for (const Row& row : rows) {
    StubReply first = StubReply::text(200, "first");
    first.unrequested = row.unrequested;
    first.unrequested_delay = row.delay;
    first.close_after_unrequested = row.close;
    stub.push(first);
    stub.push(StubReply::text(200, "second"));
    const std::size_t written = stub.unrequested_written();

    auto reply = client->send(post_to(stub, "/first"));
    ASSERT_TRUE(reply) << row.name << ": " << description_of(reply);
    EXPECT_EQ(reply.value().body.value(), "first") << row.name;
    const std::size_t connections = stub.connections();
    // Waits until the stub has actually written the unasked bytes, so the second send always
    // follows them.
    ASSERT_TRUE(test::eventually([&] { return stub.unrequested_written() > written; })) << row.name;
    reply = client->send(post_to(stub, "/second"));
    ASSERT_TRUE(reply) << row.name << ": " << description_of(reply);
    EXPECT_EQ(reply.value().status, 200) << row.name;
    EXPECT_EQ(reply.value().body.value(), "second") << row.name;
    EXPECT_EQ(stub.connections(), connections + 1) << row.name;  // the second found a fresh one
  }
  // A clean connection is kept alive still: the last one serves these too.
  stub.set_responder([](const test::RecordedRequest&) { return StubReply::json("{}"); });
  const std::size_t connections = stub.connections();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->send(post_to(stub, "/clean")));
  EXPECT_EQ(stub.connections(), connections);
}

// 8 threads times 5 requests makes 40. Each reply echoes its path, so a reply delivered to the
// wrong request is not counted.
TEST_F(HttpClientTest, ConcurrentRequestsFromManyThreadsAllComplete) {
  stub.set_responder([](const test::RecordedRequest& request) {
    StubReply reply = StubReply::json(request.path);
    reply.delay = 5ms;
    return reply;
  });
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto reply = client->send(post_to(stub, path));
        if (reply && reply.value().body && reply.value().body.value() == path) ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 40);
  // Connections are reused across threads. How many are open at once depends on how the threads' requests
  // interleave (a busy machine can add one while a finished transfer hands its connection back), so only
  // "fewer than one a request" is certain.
  EXPECT_LT(stub.connections(), 40u);
}

// A 150 ms limit against a 10 s reply delay gives a send-stage failure whose URL has lost its
// ?key=secret.
TEST_F(HttpClientTest, TimeLimitIsASendingFailureWithTheUrlAndNoCause) {
  auto quick = test::test_http_client(150ms);
  StubReply slow = StubReply::json("{}");
  slow.delay = 10s;
  stub.push(slow);
  auto reply = quick->send(post_request(stub.base_url() + "/slow?key=secret"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().description(), "error sending request for url (" + stub.base_url() + "/slow)");
}

// Two cases: the server hangs up without replying, and a stub destroyed at the end of the inner
// block is sent to afterwards.
TEST_F(HttpClientTest, NoReplyOrNoServerIsASendingFailure) {
  StubReply hang_up;
  hang_up.close_without_reply = true;
  stub.push(hang_up);
  EXPECT_EQ(description_of(client->send(post_to(stub, "/gone"))),
            "error sending request for url (" + stub.base_url() + "/gone)");

  std::string closed_url;
  {
    ProviderStub closed;
    closed_url = closed.base_url() + "/nobody";
  }
  EXPECT_EQ(description_of(client->send(post_request(closed_url))),
            "error sending request for url (" + closed_url + ")");
}

// The 503 status arrives, but the body is cut after 4 bytes, so send succeeds while the body holds
// a body-stage failure.
TEST_F(HttpClientTest, BodyCutShortIsABodyFailureAfterTheStatus) {
  StubReply cut = StubReply::json(R"({"choices":[]})", 503);
  cut.cut_body_after = 4;
  stub.push(cut);
  auto reply = client->send(post_to(stub, "/cut"));
  ASSERT_TRUE(reply) << description_of(reply);
  EXPECT_EQ(reply.value().status, 503);
  ASSERT_FALSE(reply.value().body);
  EXPECT_EQ(reply.value().body.error().description(), "request or response body error");
}

// A 307 to the same origin resends the POST with its body and its Authorization header.
TEST_F(HttpClientTest, SameOriginRedirectKeepsTheRequest) {
  stub.push(StubReply::redirect(307, "/moved"));
  stub.push(StubReply::json("here"));
  auto reply = client->send(with_header(post_to(stub, "/start"), "Authorization", "Bearer secret"));
  ASSERT_TRUE(reply) << description_of(reply);
  EXPECT_EQ(reply.value().body.value(), "here");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/moved");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret");
  EXPECT_EQ(requests[1].body, "{}");
}

// Four ways off the origin: another port, another host, a protocol-relative location and a switch
// to https. The failure names the resolved target without its query, the stub's request count
// shows no redirect was followed, and neither other server sees a connection, so the Authorization
// header goes nowhere.
TEST_F(HttpClientTest, RedirectOffTheOriginIsARedirectFailureAndNothingGoesThere) {
  ProviderStub other_port;
  ProviderStub other_host(0, "127.0.0.2");
  const std::string same_port = std::to_string(stub.port());
  struct Row {
    std::string location;
    std::string target;  // as the failure names it
  };
  const std::vector<Row> rows = {
      {other_port.base_url() + "/v1beta/models/m:generateContent?key=secret",
       other_port.base_url() + "/v1beta/models/m:generateContent"},
      {other_host.base_url() + "/v1/chat/completions", other_host.base_url() + "/v1/chat/completions"},
      {"//127.0.0.2:" + same_port + "/x?key=secret", "http://127.0.0.2:" + same_port + "/x"},
      {"https://127.0.0.1:" + same_port + "/secure", "https://127.0.0.1:" + same_port + "/secure"},
  };
  for (const Row& row : rows) {
    stub.push(StubReply::redirect(307, row.location));
    auto reply = client->send(
        with_header(post_to(stub, "/v1beta/models/m:generateContent?key=secret"), "Authorization", "Bearer secret"));
    EXPECT_EQ(description_of(reply), "error following redirect for url (" + row.target + ")") << row.location;
  }
  EXPECT_EQ(stub.requests().size(), rows.size()) << "the provider was asked once per row, nothing more";
  EXPECT_EQ(other_port.connections(), 0u);
  EXPECT_EQ(other_host.connections(), 0u);
}

// redirect_target resolves a location against the base: "c?d" replaces the last path segment,
// "//g/x" keeps the base's scheme, the scheme is lower-cased while the host keeps its case, and an
// unparsable location gives "". same_origin treats an explicit default port as absent and compares
// the host case-insensitively, and an unparsable URL is never the same origin.
TEST(Redirects, TargetsAreResolvedAndOriginsCompared) {
  EXPECT_EQ(redirect_target("http://h:8/a/b?key=k", "c?d"), "http://h:8/a/c?d");
  EXPECT_EQ(redirect_target("https://h/a", "//g/x"), "https://g/x");
  EXPECT_EQ(redirect_target("https://h/a", "HTTP://G:80/x"), "http://G:80/x");
  EXPECT_EQ(redirect_target("http://h/", "http://["), "");
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Row& row : std::vector<Row>{
           {"http://h/p?q", "http://H:80/other", true},
           {"https://h/", "https://h:443/", true},
           {"http://h/", "https://h/", false},
           {"http://h:8080/", "http://h:8081/", false},
           {"http://h/", "http://g/", false},
           {"http://h/", "http://h.evil/", false},
           {"http://h/", "no url", false},
       }) {
    EXPECT_EQ(same_origin(row.a, row.b), row.same) << row.a << " " << row.b;
  }
}

// With a limit of 1000 bytes, a body of exactly 1000 is readable and one of 1001 is not, chunked
// or not. The status is still reported, even for a 500.
TEST_F(HttpClientTest, BodyPastTheLimitStopsTheTransferAndIsABodyFailure) {
  HttpClientSettings settings = shared_http_client_settings();
  settings.max_body_bytes = 1000;
  auto limited = build_http_client(settings).value();
  struct Row {
    const char* name;
    StubReply reply;
    bool readable;
  };
  const std::vector<Row> rows = {
      {"at the limit", StubReply::json(std::string(1000, 'a')), true},
      {"one byte past it", StubReply::json(std::string(1001, 'a')), false},
      {"chunked, at the limit", StubReply::streamed(200, "[", std::string(111, 'a'), 9), true},
      {"chunked, past it", StubReply::streamed(200, "[", std::string(100, 'a'), 10), false},
      {"an error reply past it", StubReply::json(std::string(1001, 'a'), 500), false},
  };
  for (const Row& row : rows) {
    stub.push(row.reply);
    auto reply = limited->send(post_to(stub, "/limit"));
    ASSERT_TRUE(reply) << row.name << ": " << description_of(reply);
    EXPECT_EQ(reply.value().status, row.reply.status) << row.name;
    ASSERT_EQ(static_cast<bool>(reply.value().body), row.readable) << row.name;
    if (!row.readable) {
      EXPECT_EQ(reply.value().body.error().description(), "request or response body error");
    }
  }

  // A hundred megabytes the client stops taking: the stand-in never gets to write it whole.
  stub.push(StubReply::streamed(200, "[", std::string(1000, 'a'), 100'000));
  auto reply = limited->send(post_to(stub, "/endless"));
  ASSERT_TRUE(reply) << description_of(reply);
  EXPECT_FALSE(reply.value().body);
  EXPECT_FALSE(stub.requests().back().replied_at.has_value());
}

// Headers and trailers share the 4096-byte limit. Each trailer is "X-Trailer: " (11 bytes) plus
// 1000 plus CRLF, 1013 bytes, so two fit alone, but adding a 3000-byte header passes the limit.
// Endless trailers, an endless chunk extension and a body made mostly of chunk framing must each
// stop the transfer, even after an error status.
TEST_F(HttpClientTest, EndlessTrailersOrChunkFramingStopTheTransferAsABodyFailure) {
  HttpClientSettings settings = shared_http_client_settings();
  settings.max_body_bytes = 1000;
  settings.max_header_bytes = 4096;
  auto limited = build_http_client(settings).value();
  const std::string last_chunk = "2\r\n{}\r\n0\r\n";
  const std::string trailer = "X-Trailer: " + std::string(1000, 'a') + "\r\n";
  StubReply long_headers = StubReply::framed(200, last_chunk + trailer + trailer, "\r\n", 1);
  long_headers.headers.emplace_back("X-Long", std::string(3000, 'h'));
  struct Row {
    const char* name;
    StubReply reply;
    bool readable;
    bool endless;  // a hundred megabytes on offer: stopped, the stand-in never gets to write them whole
  };
  const std::vector<Row> rows = {
      {"trailers within the limit", StubReply::framed(200, last_chunk + trailer + trailer, "\r\n", 1), true, false},
      {"headers and trailers together past the limit", long_headers, false, false},
      {"endless trailers", StubReply::framed(200, last_chunk, trailer, 100'000), false, true},
      {"endless trailers after an error reply", StubReply::framed(500, last_chunk, trailer, 100'000), false, true},
      {"an endless chunk extension", StubReply::framed(200, "2;name=", std::string(1000, 'a'), 100'000), false, true},
      {"a body that is mostly chunk framing", StubReply::framed(200, {}, "1;name=value\r\na\r\n", 100'000), false,
       true},
  };
  for (const Row& row : rows) {
    stub.push(row.reply);
    auto reply = limited->send(post_to(stub, "/trailers"));
    ASSERT_TRUE(reply) << row.name << ": " << description_of(reply);
    EXPECT_EQ(reply.value().status, row.reply.status) << row.name;
    ASSERT_EQ(static_cast<bool>(reply.value().body), row.readable) << row.name;
    if (row.readable) {
      EXPECT_EQ(reply.value().body.value(), "{}");
    } else {
      EXPECT_EQ(reply.value().body.error().description(), "request or response body error") << row.name;
    }
    if (row.endless) {
      EXPECT_FALSE(stub.requests().back().replied_at.has_value()) << row.name;
    }
  }
}

// Eleven requests are the first one plus ten redirects followed; the eleventh redirect is refused,
// and the failure names /again without its query.
TEST_F(HttpClientTest, MoreThanTenRedirectsIsARedirectFailure) {
  stub.set_responder([](const test::RecordedRequest&) { return StubReply::redirect(302, "/again?key=secret"); });
  auto reply = client->send(post_to(stub, "/loop?key=secret"));
  EXPECT_EQ(description_of(reply), "error following redirect for url (" + stub.base_url() + "/again)");
  EXPECT_EQ(stub.requests().size(), 11u);
}

// A redirect to ftp is refused, and the named target loses its query.
TEST_F(HttpClientTest, RedirectToAnotherSchemeIsARedirectFailure) {
  stub.push(StubReply::redirect(307, "ftp://127.0.0.1/file?key=secret"));
  EXPECT_EQ(description_of(client->send(post_to(stub, "/start"))),
            "error following redirect for url (ftp://127.0.0.1/file)");
}

// A negative idle timeout makes the build fail. build_shared_http_client then prints one DEBUG
// line carrying libcurl's message and returns a default client that still sends.
TEST(SharedHttpClient, FallsBackToTheDefaultClientWithALine) {
  HttpClientSettings impossible = shared_http_client_settings();
  impossible.idle_timeout = -1s;
  std::shared_ptr<const HttpClient> client;
  std::vector<std::string> lines;
  {
    test::CapturedStdout out;
    client = build_shared_http_client(impossible);
    lines = out.lines();
  }
  ASSERT_NE(client, nullptr);
  EXPECT_THAT(lines, ElementsAre("DEBUG: Failed to build shared HTTP client: A libcurl function was given a bad "
                                 "argument"));
  ProviderStub stub;
  stub.push(StubReply::json("{}"));
  EXPECT_TRUE(client->send(post_to(stub, "/")));
}

// The shared settings build with no output and use a 5 s connect limit, a 35 s request limit and a
// 90 s idle limit.
TEST(SharedHttpClient, BuildsWithTheSharedSettingsSilently) {
  std::vector<std::string> lines;
  {
    test::CapturedStdout out;
    EXPECT_NE(build_shared_http_client(), nullptr);
    lines = out.lines();
  }
  EXPECT_TRUE(lines.empty());
  const HttpClientSettings settings = shared_http_client_settings();
  EXPECT_EQ(settings.connect_timeout, 5s);
  EXPECT_EQ(settings.request_timeout, 35s);
  EXPECT_EQ(settings.idle_timeout, 90s);
}

}  // namespace
}  // namespace pendra
