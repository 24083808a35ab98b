#pragma once
// The shared HTTP client as tests build it: the production kind, with limits short enough for tests.

#include <chrono>
#include <memory>

#include "ai/http_client.h"

namespace pendra::test {

std::shared_ptr<const HttpClient> test_http_client(
    std::chrono::milliseconds request_timeout = std::chrono::milliseconds(5000));

}  // namespace pendra::test
