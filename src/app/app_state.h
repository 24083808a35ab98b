#pragma once
// The one process-wide state, and the outcome counters.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/reply_source.h"
#include "core/guarded.h"
#include "platform/hotkeys.h"

namespace pendra {

class HttpClient;

inline constexpr std::size_t MAX_LATENCY_SAMPLES = 200;

struct Metrics {
  std::vector<std::uint64_t> latency_samples_ms;  // oldest first
  std::uint64_t hotkey_triggers = 0;
  std::uint64_t no_selection_errors = 0;
  std::uint64_t rewrite_successes = 0;
  std::uint64_t rewrite_failures = 0;
  std::uint64_t timeout_failures = 0;
  std::uint64_t registered_hotkeys = 0;
};

// Appends a sample and keeps the newest 200. The caller holds the counters lock.
void record_latency(std::vector<std::uint64_t>& samples, std::uint64_t sample_ms);

// Lock order: settings -> registrar, settings -> counters; never the reverse, and the key cache alone.
struct AppState {
  AppState(AppConfig initial_config, std::map<std::string, std::string> initial_keys,
           std::shared_ptr<const HttpClient> client)
      : config(std::move(initial_config)), api_keys(std::move(initial_keys)), http_client(std::move(client)) {}

  Guarded<AppConfig> config;                                 // the settings lock
  Guarded<std::map<std::string, std::string>> api_keys;      // the key-cache lock
  Guarded<std::unique_ptr<HotkeyRegistrar>> hotkey_manager;  // the registrar lock
  Guarded<Metrics> metrics;                                  // the counters lock
  const std::shared_ptr<const HttpClient> http_client;       // immutable, any thread
  std::atomic<bool> is_processing{false};                    // the busy flag
  // The commands' changes to api_keys, counted under the key-cache lock: start-up's key read, which answers
  // late while the secure store waits on the user, never undoes one of them.
  std::atomic<std::uint64_t> api_key_changes{0};
  Guarded<ReplySource> preview_source;  // the latest preview's, for its "perform_paste"
};

}  // namespace pendra
