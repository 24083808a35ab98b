// Placeholder until the rewrite engine lands.
#include "ai/http_client.h"

namespace pendra {

std::shared_ptr<const HttpClient> build_shared_http_client() { return std::make_shared<HttpClient>(); }

}  // namespace pendra
