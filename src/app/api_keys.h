#pragma once
// API keys in the secure store, and the in-memory key cache.

#include <optional>
#include <string>

#include "app/config.h"
#include "platform/secret_store.h"

namespace pendra {

// The configured provider's key from the secure store, else the record's legacy "api_key";
// clears the record's "api_key" either way.
std::optional<std::string> load_startup_key(AppConfig& config, SecretStore& secrets);

}  // namespace pendra
