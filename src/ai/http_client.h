#pragma once
// The one shared HTTP client (libcurl), with its connection pool.

#include <memory>

namespace pendra {

class HttpClient {
 public:
  virtual ~HttpClient() = default;
};

// Builds the client with its connect, idle and whole-request limits; falls back to the default
// client with a line. Null only when the fallback cannot be built either (a fatal start-up failure).
std::shared_ptr<const HttpClient> build_shared_http_client();

}  // namespace pendra
