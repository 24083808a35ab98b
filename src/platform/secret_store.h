#pragma once
// Secrets kept by the desktop's secure storage, one item per (service, account).

#include <string>
#include <string_view>

#include "core/result.h"

namespace pendra {

enum class SecretErrorKind { no_entry, bad_encoding, access_denied, platform_failure };

struct SecretError {
  SecretErrorKind kind;
  std::string message;  // the system's own message, where it gave one

  // The user-facing description, e.g. "No matching entry found in secure storage".
  std::string description() const;
};

template <class T>
using SecretResult = Result<T, SecretError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Each call blocks until the store answers (or its own time limit ends it).
  virtual SecretResult<std::string> read(std::string_view service, std::string_view account) = 0;
  virtual SecretResult<Done> write(std::string_view service, std::string_view account, std::string_view secret) = 0;
  virtual SecretResult<Done> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace pendra
