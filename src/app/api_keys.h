#pragma once
// API keys in the secure store (one item per provider: service "pendra", account "{provider}_api_key"),
// and the in-memory key cache `api_keys` of AppState. No line, error or notice ever holds a key.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/config.h"
#include "platform/secret_store.h"

namespace pendra {

inline constexpr const char* KEYCHAIN_SERVICE = "pendra";

// A handle on the item of one account; making it touches nothing. Each call blocks in the store.
class KeychainEntry {
 public:
  KeychainEntry(SecretStore& store, std::string account) : store_(&store), account_(std::move(account)) {}
  SecretResult<std::string> get_password() const;
  SecretResult<Done> set_password(std::string_view password) const;
  SecretResult<Done> delete_credential() const;

 private:
  SecretStore* store_;
  std::string account_;
};

// The handle for service "pendra" and the account; fails only for an empty account.
SecretResult<KeychainEntry> keychain_entry(SecretStore& store, std::string_view account);

// The configured provider's key from the secure store, else the record's legacy "api_key";
// clears the record's "api_key" either way. Runs once at start-up, before AppState exists.
std::optional<std::string> load_startup_key(AppConfig& config, SecretStore& secrets);

// The command "get_api_key": the stored key, "" when there is none or it cannot be read; refreshes the cache.
std::string get_api_key(const AppHandle& app, const std::string& provider);

// The command "save_api_key": stores the key (an empty one deletes the item) and updates the cache;
// fails with the store failure's description.
Status save_api_key(const AppHandle& app, const std::string& provider, const std::string& key);

// The key of a hotkey request: the secure store, else the cached key; none when neither has one.
std::optional<std::string> fetch_api_key(const AppHandle& app, const std::string& provider);

}  // namespace pendra
