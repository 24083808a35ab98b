#pragma once
// The shared HTTP client as tests build it: the production kind, with limits that only a broken exchange
// reaches (a busy machine must not), or the request limit a test of time-outs gives.

#include <chrono>
#include <memory>

#include "ai/http_client.h"
#include "support/waiting.h"

namespace pendra::test {

std::shared_ptr<const HttpClient> test_http_client(std::chrono::milliseconds request_timeout = patience);

}  // namespace pendra::test
