#pragma once
// The one shared HTTP client (libcurl), with its connection pool. Any thread may send through it at
// once; copies of the handle share the pool.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "ai/http_request.h"
#include "core/result.h"

namespace pendra {

// The longest reply body read, far above any real reply of a provider: a longer one stops its transfer
// and is a body failure, so that no reply costs more memory than a small multiple of this.
inline constexpr std::size_t MAX_REPLY_BODY_BYTES = 8 * 1024 * 1024;
// The most bytes of header and trailer lines together that an exchange may send, far above any real
// one's; past it the transfer stops (the library bounds the headers of a response, but not trailers).
inline constexpr std::size_t MAX_REPLY_HEADER_BYTES = 256 * 1024;

struct HttpClientSettings {
  std::optional<std::chrono::milliseconds> connect_timeout;  // TCP and TLS; none: the library's own
  std::optional<std::chrono::milliseconds> request_timeout;  // request start to the whole body read
  std::chrono::seconds idle_timeout{90};                     // an idle pooled connection is not reused after
  std::size_t max_body_bytes = MAX_REPLY_BODY_BYTES;         // of each reply
  std::size_t max_header_bytes = MAX_REPLY_HEADER_BYTES;     // of each exchange, trailers included
};

// Connect 5 s, whole request 35 s, idle 90 s, bodies up to MAX_REPLY_BODY_BYTES.
HttpClientSettings shared_http_client_settings();
// No connect or whole-request limit, idle 90 s, bodies up to MAX_REPLY_BODY_BYTES.
HttpClientSettings default_http_client_settings();

struct HttpResponse {
  long status = 0;
  std::string content_type;  // of the reply's "Content-Type" header; empty when it has none
  // The whole body, or why it could not be read completely (cut short, or longer than the client's limit).
  Result<std::string, HttpFailure> body = std::string();
};

class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the whole reply. Redirects are followed up to ten, and only on the
  // request's own origin (scheme, host and port): one elsewhere is a redirect failure, and nothing is
  // sent there. Fails when the draft has failed, or with the stage where sending failed; the failure
  // carries no cause.
  Result<HttpResponse, HttpFailure> send(RequestDraft request) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// A client with these settings, or the library's error text.
Result<std::shared_ptr<const HttpClient>> build_http_client(const HttpClientSettings& settings);

// The client of start-up: built with the settings (by default the shared ones); when that fails, writes
// "DEBUG: Failed to build shared HTTP client: {}" and builds the default client. Null only when the
// default client cannot be built either (a fatal start-up failure).
std::shared_ptr<const HttpClient> build_shared_http_client(
    const HttpClientSettings& settings = shared_http_client_settings());

}  // namespace pendra
