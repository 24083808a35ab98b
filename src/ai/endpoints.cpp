// The providers' base addresses, fixed when the program is built. This file stands alone so that a
// build for end-to-end tests can link its own copy pointing at a loopback server.
#include "ai/providers.h"

namespace pendra {

std::string_view openai_base_url() {
  return PENDRA_OPENAI_BASE_URL;
}

std::string_view gemini_base_url() {
  return PENDRA_GEMINI_BASE_URL;
}

}  // namespace pendra
