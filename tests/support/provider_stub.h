#pragma once
// A stand-in for the providers' services: a real HTTP/1.1 server on loopback, serving on a thread of its
// own. Tests script its replies, one per request, and read back every request it was sent, byte for byte.
// Connections are kept alive between requests as a real server keeps them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::test {

struct StubReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";             // empty: no Content-Type header
  std::string charset;                                       // when set: "; charset=" and this after the type
  std::vector<std::pair<std::string, std::string>> headers;  // further headers, in this order
  std::chrono::milliseconds delay{0};                        // wait before anything of the reply is written
  std::shared_future<void> held_until;                       // when valid: nothing is written before it is
                                                             // ready (the stub's thread waits with it)
  std::optional<std::size_t> cut_body_after;                 // Content-Length announces the whole body; only this many
                                                             // bytes of it are written, then the connection closes
  bool close_without_reply = false;                          // read the request, then close the connection
  bool close_after = false;                                  // "Connection: close" and close once the reply is written
  // When above 0: the body is sent chunked, with no Content-Length, and after `body` comes `piece` this
  // many times, one chunk each, written as the reader takes them (so a huge body costs no memory here).
  std::size_t piece_count = 0;
  std::string piece;
  bool raw_framing = false;  // `body` and `piece` are written as they stand, and no last chunk follows: the
                             // test writes the chunked framing itself (trailers, chunk extensions)
  // When set: written as it stands on the kept-alive connection after the reply, while no request is out,
  // once this wait has passed; then the connection is closed when asked.
  std::string unrequested;
  std::chrono::milliseconds unrequested_delay{0};
  bool close_after_unrequested = false;

  static StubReply json(std::string body, int status = 200);
  static StubReply text(int status, std::string body, std::string charset = {});
  static StubReply redirect(int status, std::string location);
  // A chunked body: the start, then the piece `count` times.
  static StubReply streamed(int status, std::string start, std::string piece, std::size_t count);
  // A chunked reply whose framing the test writes: the start, then the piece `count` times, as they stand.
  static StubReply framed(int status, std::string start, std::string piece, std::size_t count);
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  std::string path;
  std::string query;                                         // after "?", empty when there is none
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::string raw;                                                  // every byte of the request: head and body
  std::chrono::steady_clock::time_point received_at;                // when its last byte had been read
  std::optional<std::chrono::steady_clock::time_point> replied_at;  // when its reply had been written whole

  // The first header of this name (compared without letter case), if any.
  std::optional<std::string> header(std::string_view name) const;
};

using StubResponder = std::function<StubReply(const RecordedRequest&)>;

class ProviderStub {
 public:
  // Listens on the loopback address at the port (0: one the system picks).
  explicit ProviderStub(std::uint16_t port = 0, const std::string& address = "127.0.0.1");
  ~ProviderStub();
  ProviderStub(const ProviderStub&) = delete;
  ProviderStub& operator=(const ProviderStub&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://ADDRESS:PORT"

  // Replies are used in the order pushed, one per request; when none is left the responder answers
  // (by default: 500 "no reply scripted").
  void push(StubReply reply);
  void set_responder(StubResponder responder);

  std::vector<RecordedRequest> requests() const;
  std::size_t connections() const;          // accepted so far
  std::size_t unrequested_written() const;  // replies' unrequested bytes written whole so far

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// Makes the stand-in hold back its answer to the requests that find no scripted reply until release()
// (or the end of this object), and then answer each with the reply; so a test can look at what is
// shown while a request is under way for as long as it needs, and end it on an event of its own.
// The serving thread waits meanwhile (at most two minutes), so one request is held at a time.
class HeldReply {
 public:
  HeldReply(ProviderStub& stub, StubReply reply);
  ~HeldReply();
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
  void release();

 private:
  std::promise<void> released_;
  bool done_ = false;
};

}  // namespace pendra::test
