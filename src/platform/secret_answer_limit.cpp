// The Secret Service's answer limit, fixed when the program is built. This file stands alone so that the
// build for end-to-end tests can link its own copy with a short limit.
#include "platform/secret_answer_limit.h"

namespace pendra {

std::chrono::seconds secret_service_answer_limit() {
  return std::chrono::seconds(PENDRA_SECRET_ANSWER_LIMIT_SECONDS);
}

}  // namespace pendra
