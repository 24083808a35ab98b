/*
 * Builds the text shown for a secret store error; only access-denied and platform failures carry
 * the platform's message, and an unlisted kind falls to the platform-failure text.
 */
#include <fmt/format.h>

#include "platform/secret_store.h"

namespace pendra {

std::string SecretError::description() const {
  switch (kind) {
    case SecretErrorKind::no_entry:
      return "No matching entry found in secure storage";
    case SecretErrorKind::bad_encoding:
      return "Data is not UTF-8 encoded";
    case SecretErrorKind::access_denied:
      return fmt::format("Couldn't access platform secure storage: {}", message);
    case SecretErrorKind::platform_failure:
      break;
  }
  return fmt::format("Platform secure storage failure: {}", message);
}

}  // namespace pendra
