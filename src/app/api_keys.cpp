/*
 * Reads and writes each provider's key through KeychainEntry handles on the secure store and
 * mirrors it in AppState's key cache. Every command's change to the cache raises api_key_changes
 * under the cache lock, so start-up's late read through fill_startup_key cannot overwrite it.
 * Commands ask the store first; fetch_api_key falls back to the cache, while get_api_key does not.
 */
#include "app/api_keys.h"

#include "core/diagnostics.h"
#include "platform/detached_thread.h"

namespace pendra {
namespace {

// "openai" gives the account "openai_api_key".
std::string account_for(std::string_view provider) {
  return fmt::format("{}_api_key", provider);
}

// The cache lock is held for this one map operation only, never across a store call or with another lock.
void cache_key(const AppHandle& app, const std::string& provider, const std::string& key) {
  AppState& state = app_state(app);
  auto keys = state.api_keys.lock();
  // An empty key removes the cache entry rather than caching "".
  if (key.empty()) {
    keys->erase(provider);
  } else {
    (*keys)[provider] = key;
  }
  // Raised while the cache lock is still held, so fill_startup_key, which checks it under the same
  // lock, sees every change made before it.
  ++state.api_key_changes;
}

std::optional<std::string> cached_key(const AppHandle& app, const std::string& provider) {
  auto keys = app_state(app).api_keys.lock();
  auto found = keys->find(provider);
  if (found == keys->end()) return std::nullopt;
  return found->second;
}

}  // namespace

SecretResult<std::string> KeychainEntry::get_password() const {
  return store_->read(KEYCHAIN_SERVICE, account_);
}

SecretResult<Done> KeychainEntry::set_password(std::string_view password) const {
  return store_->write(KEYCHAIN_SERVICE, account_, password);
}

SecretResult<Done> KeychainEntry::delete_credential() const {
  return store_->remove(KEYCHAIN_SERVICE, account_);
}

SecretResult<KeychainEntry> keychain_entry(SecretStore& store, std::string_view account) {
  // The only failure; any other account makes a handle without touching the store.
  if (account.empty()) return fail_with(SecretError{SecretErrorKind::platform_failure, "The account is empty"});
  return KeychainEntry(store, std::string(account));
}

std::optional<std::string> load_startup_key(AppConfig& config, SecretStore& secrets) {
  std::optional<std::string> key;
  auto entry = keychain_entry(secrets, account_for(config.provider));
  if (!entry) {
    print_linef("DEBUG: Keychain entry not created: {}", entry.error().description());
  } else if (auto password = entry.value().get_password()) {
    print_linef("DEBUG: Loaded API key for {} from keychain", config.provider);
    key = std::move(password.value());
  } else {
    print_linef("DEBUG: Failed to get password from keychain: {}", password.error().description());
  }
  // The legacy key is used only when the store gives none; an empty one is later ignored by
  // fill_startup_key.
  if (!key) key = config.api_key;
  config.api_key.reset();
  return key;
}

void start_startup_key_read(std::shared_ptr<AppState> state, AppConfig record, SecretStore& secrets) {
  // The shared_ptr keeps AppState alive for the detached thread; the lambda is mutable because
  // load_startup_key clears the record's key.
  auto read = [state, record = std::move(record), &secrets]() mutable {
    const std::optional<std::string> key = load_startup_key(record, secrets);
    fill_startup_key(*state, record.provider, key);
  };
  // With no thread to spare, the key is read here, as start-up always could.
  if (auto started = start_detached_thread(read); !started) read();
}

void fill_startup_key(AppState& state, const std::string& provider, const std::optional<std::string>& key) {
  if (!key || key->empty()) return;
  auto keys = state.api_keys.lock();
  // Checked under the cache lock; emplace also leaves any existing entry for the provider in
  // place.
  if (state.api_key_changes == 0) keys->emplace(provider, *key);
}

std::string get_api_key(const AppHandle& app, const std::string& provider) {
  auto entry = keychain_entry(*app.desktop->secrets, account_for(provider));
  if (!entry) return "";
  auto password = entry.value().get_password();
  // A store that cannot be read (or holds no item) says nothing about the cached key: it may be the
  // legacy key of the settings file, which start-up cached and which would otherwise be lost.
  if (!password) return "";
  // A successful read refreshes the cache and counts as a change, so a later start-up fill yields
  // to it.
  cache_key(app, provider, password.value());
  return std::move(password).value();
}

Status save_api_key(const AppHandle& app, const std::string& provider, const std::string& key) {
  auto entry = keychain_entry(*app.desktop->secrets, account_for(provider));
  if (!entry) return fail(entry.error().description());
  if (!key.empty()) {
    print_linef("DEBUG: Setting password for {}, len {}", provider, key.size());
    // A failed write returns before the cache update, so the cache keeps its old key.
    if (auto written = entry.value().set_password(key); !written) return fail(written.error().description());
  } else {
    print_linef("DEBUG: Deleting credentials for {}", provider);
    (void)entry.value().delete_credential();  // a missing item included
  }
  cache_key(app, provider, key);
  return done();
}

std::optional<std::string> fetch_api_key(const AppHandle& app, const std::string& provider) {
  print_linef("DEBUG: Fetching key for provider: '{}'", provider);
  std::string key;
  if (auto entry = keychain_entry(*app.desktop->secrets, account_for(provider)); !entry) {
    print_linef("DEBUG: Entry create failed: {}", entry.error().description());
  } else if (auto password = entry.value().get_password()) {
    print_linef("DEBUG: Found key (len: {})", password.value().size());
    key = std::move(password.value());
  } else {
    print_linef("DEBUG: Password lookup failed: {}", password.error().description());
  }
  // An empty stored key also falls back to the cache.
  if (key.empty()) {
    if (auto cached = cached_key(app, provider)) {
      print_line("DEBUG: Using Cached API Key (Fallback).");
      key = std::move(*cached);
    }
  }
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace pendra
