/*
 * Builds the production HTTP client from the shared settings, with the connect limit set to the
 * tests' patience and the request limit the caller gives; a build error becomes an exception.
 */
#include "support/test_http_client.h"

#include <stdexcept>

namespace pendra::test {

std::shared_ptr<const HttpClient> test_http_client(std::chrono::milliseconds request_timeout) {
  HttpClientSettings settings = shared_http_client_settings();
  settings.connect_timeout = patience;
  settings.request_timeout = request_timeout;
  auto client = build_http_client(settings);
  if (!client) throw std::runtime_error("test HTTP client: " + client.error());
  return std::move(client).value();
}

}  // namespace pendra::test
