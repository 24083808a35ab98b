#pragma once
// The settings record, its defaults, and the settings file config.json.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pendra {

inline constexpr std::uint32_t CURRENT_CONFIG_VERSION = 2;

struct Action {
  std::string id;
  std::string name;
  std::string hotkey;
  std::string prompt;

  bool operator==(const Action&) const = default;
};

struct AppConfig {
  std::uint32_t config_version = 0;
  std::string provider = "openai";
  std::string model;
  std::optional<std::string> api_key;  // legacy plain-text key; read once at start-up, never written
  bool preview_before_paste = false;
  bool dark_mode = false;
  bool onboarding_completed = false;
  std::vector<Action> actions;

  bool operator==(const AppConfig&) const = default;
};

std::string default_provider();
AppConfig default_config();
AppConfig clone_config(const AppConfig& config);

// The reader: one JSON text (nothing but JSON white space may follow the record) or a JSON value.
Result<AppConfig> read_config(std::string_view text);
Result<AppConfig> read_config(const nlohmann::json& value);
Result<std::vector<Action>> read_actions(const nlohmann::json& value);

// The pretty text that write_config stores ("api_key" always null, no final line break).
std::string config_text(const AppConfig& config);
// The record as a JSON object in key order ("api_key" always null), as the page receives it.
nlohmann::ordered_json config_json(const AppConfig& config);

// The directory under which pendra/config.json lives ("." when there is no home directory).
std::filesystem::path configuration_directory();
// .../pendra/config.json; creates the directory pendra when nothing is there.
std::filesystem::path config_path();

// The most bytes of a settings file that are read: far above any real one (a few kilobytes; 100,000
// actions take 11 MB), so that a huge or endlessly growing file costs neither the time nor the memory
// to read it. A longer file is not read and Pendra starts on the defaults.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 16 * 1024 * 1024;

AppConfig load_config();
void write_config(const AppConfig& config);
// Moves the retired Gemini flash models to "gemini-2.5-flash-lite"; the caller holds the settings lock.
void migrate_model(AppConfig& config);

}  // namespace pendra
