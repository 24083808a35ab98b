/*
 * Serves scripted HTTP/1.1 replies on a loopback socket, so that tests can play a provider and
 * check what was sent to it. ProviderStub owns a Server whose asio context runs on one thread.
 * Each accepted connection becomes a Session that reads a head and a body, records the request,
 * and asks reply_to for an answer: first from the pushed queue, otherwise from the responder.
 * Replies can be delayed, held, chunked piece by piece, cut short, followed by unrequested bytes
 * or closed on. The Server's mutex guards the queue, the responder and the records that the test
 * thread reads.
 */
#include "support/provider_stub.h"

#include <fmt/format.h>

#include <asio.hpp>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace pendra::test {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Drops spaces and tabs at both ends, so "  a b\t" gives "a b"; an all-blank text gives an empty
// view.
std::string_view trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Any status not listed still gets a reason phrase, so the status line keeps its three
      // parts.
      return "Status";
  }
}

// The request line and headers of a head that ends with the blank line.
RecordedRequest parse_head(std::string_view head) {
  RecordedRequest request;
  std::size_t line_start = 0;
  bool first = true;
  while (line_start < head.size()) {
    const std::size_t line_end = head.find("\r\n", line_start);
    // Stops at the blank line that ends the head, or where no further CRLF is found.
    if (line_end == std::string_view::npos || line_end == line_start) break;
    const std::string_view line = head.substr(line_start, line_end - line_start);
    line_start = line_end + 2;
    if (first) {
      first = false;
      const auto space = line.find(' ');
      const auto second_space = line.find(' ', space + 1);
      request.method = std::string(line.substr(0, space));
      // For "POST /v1/chat?x=1 HTTP/1.1" the target is "/v1/chat?x=1", the path "/v1/chat" and the
      // query "x=1". With no "?", the path is the whole target and the query stays empty.
      request.target = std::string(line.substr(space + 1, second_space - space - 1));
      const auto question = request.target.find('?');
      request.path = request.target.substr(0, question);
      if (question != std::string::npos) request.query = request.target.substr(question + 1);
      continue;
    }
    const auto colon = line.find(':');
    // A header line without a colon is skipped. Names are kept as sent and values are trimmed of
    // surrounding blanks.
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return request;
}

std::string chunk(std::string_view data) {
  // Frames data as one chunk of chunked encoding: "hello" becomes "5\r\nhello\r\n".
  return fmt::format("{:x}\r\n{}\r\n", data.size(), data);
}

std::string reply_bytes(const StubReply& reply) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_phrase(reply.status));
  if (!reply.content_type.empty()) {
    head += "Content-Type: " + reply.content_type;
    if (!reply.charset.empty()) head += "; charset=" + reply.charset;
    head += "\r\n";
  }
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // A streamed reply declares chunked encoding and no length. Any other reply declares the body's
  // full length, even when the body is cut below.
  if (reply.piece_count > 0) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += fmt::format("Content-Length: {}\r\n", reply.body.size());
  }
  if (reply.close_after) head += "Connection: close\r\n";
  head += "\r\n";
  // The start of a streamed reply goes out as its first chunk, or exactly as written when
  // raw_framing leaves the framing to the test. An empty start sends nothing, since an empty chunk
  // would end the stream.
  if (reply.piece_count > 0) return head + (reply.body.empty() || reply.raw_framing ? reply.body : chunk(reply.body));
  // A cut body keeps the full Content-Length but sends only its first bytes: a 10-byte body cut at
  // 4 sends 4, and finish then closes the connection.
  if (reply.cut_body_after) return head + reply.body.substr(0, *reply.cut_body_after);
  return head + reply.body;
}

// A request's reply, and what to do once it has been written whole.
struct Answer {
  StubReply reply;
  // Called on the server thread once the whole reply, including any last chunk, has been written.
  std::function<void()> on_written;
  // Called each time the reply's unrequested bytes have been written.
  std::function<void()> on_unrequested_written;
};

}  // namespace

StubReply StubReply::json(std::string body, int status) {
  StubReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

StubReply StubReply::text(int status, std::string body, std::string charset) {
  StubReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = "text/plain";
  reply.charset = std::move(charset);
  return reply;
}

// The start goes out first, then the piece count times, each as its own chunk.
StubReply StubReply::streamed(int status, std::string start, std::string piece, std::size_t count) {
  StubReply reply;
  reply.status = status;
  reply.body = std::move(start);
  reply.piece = std::move(piece);
  reply.piece_count = count;
  return reply;
}

StubReply StubReply::framed(int status, std::string start, std::string piece, std::size_t count) {
  StubReply reply = streamed(status, std::move(start), std::move(piece), count);
  reply.raw_framing = true;
  return reply;
}

StubReply StubReply::redirect(int status, std::string location) {
  StubReply reply;
  reply.status = status;
  // A redirect writes no Content-Type line; Location is its only added header.
  reply.content_type.clear();
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Names compare case-insensitively and the first match wins, so header("content-length") finds
  // "Content-Length".
  const std::string wanted = lower_ascii(name);
  for (const auto& [key, value] : headers) {
    if (lower_ascii(key) == wanted) return value;
  }
  return std::nullopt;
}

struct ProviderStub::Server {
  // Binding happens here. With port 0 the system picks a free port, and port reads back the one
  // actually bound.
  Server(std::uint16_t wanted_port, const std::string& wanted_address)
      : acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(wanted_address), wanted_port)),
        address(wanted_address),
        port(acceptor.local_endpoint().port()) {}

  Answer reply_to(RecordedRequest request);
  void accept();

  asio::io_context io;  // first: sockets and timers below are destroyed before it
  asio::ip::tcp::acceptor acceptor;
  const std::string address;
  const std::uint16_t port;

  std::mutex mutex;
  std::deque<StubReply> scripted;
  // Answers every request that finds the scripted queue empty, until set_responder replaces it.
  StubResponder responder = [](const RecordedRequest&) { return StubReply::text(500, "no reply scripted"); };
  // Kept in arrival order; a request's index here is how its replied_at gets filled in later.
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;
  std::size_t unrequested_written = 0;

  std::thread thread;
};

namespace {

// One accepted connection: reads requests one after another and answers each as scripted.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using Reply = std::function<Answer(RecordedRequest)>;
  Session(asio::ip::tcp::socket socket, Reply reply)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        unrequested_timer_(socket_.get_executor()),
        reply_(std::move(reply)) {}

  void read_head() {
    asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), "\r\n\r\n",
                           [self = shared_from_this()](const asio::error_code& error, std::size_t head_size) {
                             // A read error or a closed peer ends the chain, and the session goes
                             // away with its last pending handler.
                             if (!error) self->read_body(head_size);
                           });
  }

 private:
  void read_body(std::size_t head_size) {
    RecordedRequest request = parse_head(std::string_view(buffer_).substr(0, head_size));
    // A missing Content-Length means an empty body.
    const std::size_t length = std::strtoul(request.header("Content-Length").value_or("0").c_str(), nullptr, 10);
    request.raw = buffer_.substr(0, head_size);
    buffer_.erase(0, head_size);
    // The head read may already have pulled in body bytes, so only the rest is read; a body that
    // is already whole reads zero bytes. Bytes past the body stay in the buffer for the next
    // request on this connection.
    const std::size_t missing = buffer_.size() >= length ? 0 : length - buffer_.size();
    asio::async_read(socket_, asio::dynamic_buffer(buffer_), asio::transfer_exactly(missing),
                     [self = shared_from_this(), request = std::move(request), length](const asio::error_code& error,
                                                                                       std::size_t) mutable {
                       if (error) return;
                       request.body = self->buffer_.substr(0, length);
                       request.raw += request.body;
                       request.received_at = std::chrono::steady_clock::now();
                       self->buffer_.erase(0, length);
                       self->answer(std::move(request));
                     });
  }

  void answer(RecordedRequest request) {
    // A held reply waits on the stub's only thread, so other connections stall until it is
    // released. The delay timer starts only after that wait.
    Answer answer = reply_(std::move(request));
    // Ready once the test lets it go, or once the test has gone and its promise with it.
    if (answer.reply.held_until.valid()) answer.reply.held_until.wait();
    timer_.expires_after(answer.reply.delay);
    timer_.async_wait([self = shared_from_this(), answer = std::move(answer)](const asio::error_code& error) {
      if (!error) self->write(answer);
    });
  }

  void write(const Answer& answer) {
    // close_without_reply drops the connection without sending a byte.
    if (answer.reply.close_without_reply) return close();
    auto shared = std::make_shared<const Answer>(answer);
    // The bytes and the answer sit in shared pointers held by the handler, so they outlast this
    // call until the write completes.
    auto bytes = std::make_shared<std::string>(reply_bytes(shared->reply));
    asio::async_write(
        socket_, asio::buffer(*bytes),
        [self = shared_from_this(), bytes, shared](const asio::error_code& error, std::size_t) {
          if (error) return self->close();
          if (shared->reply.piece_count == 0) return self->finish(*shared);
          const StubReply& reply = shared->reply;
          self->write_pieces(
              shared, std::make_shared<const std::string>(reply.raw_framing ? reply.piece : chunk(reply.piece)), 0);
        });
  }

  // One chunk at a time, each when the reader has taken the one before; then the last, empty chunk.
  void write_pieces(std::shared_ptr<const Answer> answer, std::shared_ptr<const std::string> piece,
                    std::size_t written) {
    // With raw_framing the pieces carry their own framing, and no terminating chunk is added.
    if (written == answer->reply.piece_count && answer->reply.raw_framing) return finish(*answer);
    if (written == answer->reply.piece_count) {
      static const std::string last_chunk = "0\r\n\r\n";
      asio::async_write(socket_, asio::buffer(last_chunk),
                        [self = shared_from_this(), answer](const asio::error_code& error, std::size_t) {
                          if (error) return self->close();
                          self->finish(*answer);
                        });
      return;
    }
    asio::async_write(socket_, asio::buffer(*piece),
                      [self = shared_from_this(), answer, piece, written](const asio::error_code& error, std::size_t) {
                        if (error) return self->close();
                        // Each next piece starts only from the previous write's completion, so
                        // writes never overlap. With piece_count 3, the piece goes out three times
                        // and then the last chunk.
                        self->write_pieces(answer, piece, written + 1);
                      });
  }

  void finish(const Answer& answer) {
    // Records replied_at for the request before the connection's fate is decided.
    answer.on_written();
    // A cut body can never be completed on this connection, so it is closed just as close_after
    // closes it.
    if (answer.reply.close_after || answer.reply.cut_body_after.has_value()) return close();
    // Unrequested bytes run on their own timer while the next request is already being read, so
    // they may arrive before, between or after later replies.
    if (!answer.reply.unrequested.empty()) write_unrequested(answer);
    read_head();
  }

  void write_unrequested(const Answer& answer) {
    auto shared = std::make_shared<const Answer>(answer);
    unrequested_timer_.expires_after(answer.reply.unrequested_delay);
    unrequested_timer_.async_wait([self = shared_from_this(), shared](const asio::error_code& error) {
      if (error) return;
      asio::async_write(self->socket_, asio::buffer(shared->reply.unrequested),
                        [self, shared](const asio::error_code& write_error, std::size_t) {
                          if (write_error) return self->close();
                          // The count goes up even when close_after_unrequested has just closed
                          // the socket.
                          if (shared->reply.close_after_unrequested) self->close();
                          shared->on_unrequested_written();
                        });
    });
  }

  void close() {
    asio::error_code ignored;
    // Errors are ignored here; the pending read then fails and ends the session.
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  asio::steady_timer unrequested_timer_;
  Reply reply_;
  std::string buffer_;
};

}  // namespace

Answer ProviderStub::Server::reply_to(RecordedRequest request) {
  std::unique_lock lock(mutex);
  // The index is taken under the lock, so on_written later marks this request even after others
  // have been recorded.
  const std::size_t index = requests.size();
  requests.push_back(request);
  auto on_written = [this, index] {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard written_lock(mutex);
    requests[index].replied_at = now;
  };
  auto on_unrequested_written = [this] {
    std::lock_guard written_lock(mutex);
    ++unrequested_written;
  };
  if (!scripted.empty()) {
    StubReply reply = std::move(scripted.front());
    scripted.pop_front();
    return {std::move(reply), on_written, on_unrequested_written};
  }
  // The responder is copied and then called with the lock released. A responder that blocks, as
  // HeldReply's does, therefore leaves push, requests and connections usable from the test thread.
  StubResponder respond = responder;
  lock.unlock();
  return {respond(request), on_written, on_unrequested_written};
}

void ProviderStub::Server::accept() {
  acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    // An error, such as one caused by stopping the context, ends the accept loop.
    if (error) return;
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    std::make_shared<Session>(std::move(socket), [this](RecordedRequest request) {
      return reply_to(std::move(request));
    })->read_head();
    // Re-armed for the next connection; each session keeps itself alive through its own pending
    // handlers.
    accept();
  });
}

ProviderStub::ProviderStub(std::uint16_t port, const std::string& address)
    : server_(std::make_unique<Server>(port, address)) {
  // The accept is queued before run starts, so the context has work and run does not return at
  // once.
  server_->accept();
  server_->thread = std::thread([server = server_.get()] { server->io.run(); });
}

ProviderStub::~ProviderStub() {
  // Stopping the context abandons sessions still waiting. The join ensures that no handler is
  // running while the Server is destroyed.
  server_->io.stop();
  server_->thread.join();
}

std::uint16_t ProviderStub::port() const {
  return server_->port;
}

std::string ProviderStub::base_url() const {
  return fmt::format("http://{}:{}", server_->address, port());
}

void ProviderStub::push(StubReply reply) {
  std::lock_guard lock(server_->mutex);
  server_->scripted.push_back(std::move(reply));
}

void ProviderStub::set_responder(StubResponder responder) {
  std::lock_guard lock(server_->mutex);
  server_->responder = std::move(responder);
}

std::vector<RecordedRequest> ProviderStub::requests() const {
  std::lock_guard lock(server_->mutex);
  return server_->requests;
}

std::size_t ProviderStub::connections() const {
  std::lock_guard lock(server_->mutex);
  return server_->connections;
}

std::size_t ProviderStub::unrequested_written() const {
  std::lock_guard lock(server_->mutex);
  return server_->unrequested_written;
}

HeldReply::HeldReply(ProviderStub& stub, StubReply reply) {
  // Every request that finds no scripted reply blocks here on the stub's thread until release, or
  // for at most two minutes, and then gets a copy of the reply. Requests that come after the
  // release are answered at once.
  stub.set_responder([released = released_.get_future().share(), reply = std::move(reply)](const RecordedRequest&) {
    released.wait_for(std::chrono::minutes(2));
    return reply;
  });
}

HeldReply::~HeldReply() {
  // Releases on destruction, so the stub's thread is not left waiting on a held request.
  release();
}

void HeldReply::release() {
  // done_ keeps the promise from being set twice, which would throw, when both the test and the
  // destructor call release.
  if (!done_) released_.set_value();
  done_ = true;
}

}  // namespace pendra::test
