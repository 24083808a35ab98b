#pragma once
// API keys in the secure store (one item per provider: service "pendra", account "{provider}_api_key"),
// and the in-memory key cache `api_keys` of AppState. No line, error or notice ever holds a key.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/app_state.h"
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
// clears the record's "api_key" either way. Runs once, on the thread of start_startup_key_read.
std::optional<std::string> load_startup_key(AppConfig& config, SecretStore& secrets);

// Start-up's key read (`load_startup_key` on the record load_config gave) on a thread of its own, so that
// start-up never waits on the secure store: an unlock prompt is the user's to answer, however long that
// takes. The key fills the cache when it comes (`fill_startup_key`).
void start_startup_key_read(std::shared_ptr<AppState> state, AppConfig record, SecretStore& secrets);

// Caches start-up's key for the provider, unless a command has changed the cache since start-up: what the
// user saved, or the store answered a command, is newer than this answer.
void fill_startup_key(AppState& state, const std::string& provider, const std::optional<std::string>& key);

// The command "get_api_key": the stored key, "" when there is none or it cannot be read; refreshes the cache.
std::string get_api_key(const AppHandle& app, const std::string& provider);

// The command "save_api_key": stores the key (an empty one deletes the item) and updates the cache;
// fails with the store failure's description.
Status save_api_key(const AppHandle& app, const std::string& provider, const std::string& key);

// The key of a hotkey request: the secure store, else the cached key; none when neither has one.
std::optional<std::string> fetch_api_key(const AppHandle& app, const std::string& provider);

}  // namespace pendra
