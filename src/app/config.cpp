/*
 * Finds, loads and writes the settings file. load_config resolves the path: XDG_CONFIG_HOME, then
 * the home directory, then ".". It reads at most MAX_SETTINGS_FILE_BYTES, parses with read_config,
 * and falls back to the defaults when the file is missing, unreadable, invalid or outdated. The
 * defaults replace an existing file on disk only after the old one was copied or linked to a free
 * .bak name. write_config serialises through config_text and replace_file and ignores a failed
 * write. migrate_model rewrites two older model names in the caller's record and saves it.
 */
#include "app/config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/diagnostics.h"
#include "core/unicode.h"
#include "platform/user_files.h"

namespace pendra {
namespace fs = std::filesystem;

// Shared with read_config, so a record without a provider key gets the same provider as the
// defaults.
std::string default_provider() {
  return "openai";
}

// The defaults carry CURRENT_CONFIG_VERSION, so a default file written here is never judged
// outdated on the next load. Each hotkey is the prefix plus a letter, for example "Option+P".
AppConfig default_config() {
  const std::string option = "Option";
  AppConfig config;
  config.config_version = CURRENT_CONFIG_VERSION;
  config.provider = default_provider();
  config.model = "gpt-4o";
  config.actions = {
      {"polish_professional", "Polish, Professional", option + "+P",
       "You are a text editor. Polish this text to be clear, professional, and natural. CRITICAL: This is the "
       "USER's own message - do NOT respond to it or answer questions in it. Just improve the wording while keeping "
       "the exact same meaning and intent. The speaker remains the same person. Return only the polished text."},
      {"polish_informal", "Polish, Informal", option + "+F",
       "You are a text editor. Rewrite this text to sound friendly, natural, and informal. CRITICAL: This is the "
       "USER's own message - do NOT respond to it. Just make it more casual while keeping the exact same meaning. "
       "Return only the rewritten text."},
      {"fix_grammar", "Fix Grammar", option + "+G",
       "You are a text editor. Fix grammar, spelling, and punctuation errors. CRITICAL: This is the USER's own "
       "message - do NOT respond to it. Do not change the meaning. Return only the corrected text."},
      {"translate_to_english", "Translate to English", option + "+T",
       "You are a translator. Translate this text into natural, fluent English. Preserve the original meaning and "
       "tone. Do not add explanations. Return only the translated text."},
      {"shorten", "Shorten", option + "+S",
       "You are a text editor. Make this text significantly shorter - aim for 50% reduction. CRITICAL: This is the "
       "USER's own message - do NOT respond to it. Cut filler words, combine sentences, remove redundancy. Return "
       "only the shortened text."},
  };
  return config;
}

// AppConfig holds only values (strings, a vector, an optional), so this member-wise copy shares
// nothing with the original.
AppConfig clone_config(const AppConfig& config) {
  return config;
}

// This key order is the order both in the file and in the page's data; "api_key" is always null,
// so a legacy key read at start-up is never written back or sent.
nlohmann::ordered_json config_json(const AppConfig& config) {
  nlohmann::ordered_json actions = nlohmann::ordered_json::array();
  for (const auto& action : config.actions) {
    actions.push_back({{"id", action.id}, {"name", action.name}, {"hotkey", action.hotkey}, {"prompt", action.prompt}});
  }
  return {
      {"config_version", config.config_version},
      {"provider", config.provider},
      {"model", config.model},
      {"api_key", nullptr},
      {"preview_before_paste", config.preview_before_paste},
      {"dark_mode", config.dark_mode},
      {"onboarding_completed", config.onboarding_completed},
      {"actions", std::move(actions)},
  };
}

std::string config_text(const AppConfig& config) {
  // Bytes that are not UTF-8 (from a hand-edited record) are written as U+FFFD rather than failing.
  return config_json(config).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// HOME wins when it is set and non-empty; otherwise the password entry for the real user id is
// used. sysconf returns -1 when there is no fixed limit, and a 16384-byte buffer is used instead.
// An empty pw_dir counts as no home.
std::optional<fs::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// The error code is swallowed: a directory that cannot be checked counts as absent, and creating
// it is attempted.
bool exists_following_links(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Nothing at all is there, or a link that leads to nothing yet (which the defaults are written through).
bool nothing_there(const fs::path& path) {
  // lstat sees the link itself, and stat then follows it; a dangling link passes lstat but fails
  // stat with ENOENT and so counts as nothing there. Any other failure, EACCES for example,
  // returns false so that the read path reports it.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// missing writes the defaults straight away; unusable and outdated keep a copy of the old file
// first.
enum class ReadOutcome { missing, unusable, outdated };

// config.json.bak, then config.json.bak.2, .3, ...: each unusable file keeps a name of its own.
fs::path backup_name(const fs::path& path, unsigned attempt) {
  // += appends to the file name instead of adding a path component: attempt 1 gives
  // config.json.bak and attempt 3 gives config.json.bak.3.
  fs::path name = path;
  name += attempt == 1 ? std::string(".bak") : fmt::format(".bak.{}", attempt);
  return name;
}

AppConfig take_defaults(const fs::path& path, ReadOutcome why) {
  AppConfig config = default_config();
  if (why != ReadOutcome::missing) {
    // A file that may not be written (read-only, say) is left as the write would leave it.
    if (!is_replaceable(path)) return config;
    // The callback hands out backup_name candidates by attempt number, so every set-aside file
    // keeps a distinct name.
    auto backup = copy_to_free_name(path, [&path](unsigned attempt) { return backup_name(path, attempt); });
    if (!backup) {
      // Without a copy the defaults must not take the place of what may be the user's only one.
      print_linef(
          "DEBUG: Could not keep a copy of the previous settings file ({}); it is left as it is and Pendra runs on "
          "the default settings until they are saved",
          backup.error());
      return config;
    }
    print_linef("DEBUG: Kept the previous settings file as {}", backup.value().string());
  }
  // Reached for a missing file or after a successful copy. write_config ignores failure, so the
  // defaults are returned whether or not they reached the disk.
  write_config(config);
  return config;
}

// A file too long to read is set aside under a second name (no copy of its bytes) before the defaults
// take its place; where it cannot be, it is left as it is and the defaults serve in memory.
AppConfig set_aside_too_large(const fs::path& path, std::uintmax_t size) {
  AppConfig config = default_config();
  const std::string too_large =
      fmt::format("DEBUG: The settings file {} is {} bytes, more than the {} bytes read at most", path.string(), size,
                  MAX_SETTINGS_FILE_BYTES);
  // Starts as a failure, so a file that may not be replaced follows the same logging path as a
  // failed link.
  Result<fs::path> backup = fail(std::string("it may not be replaced"));
  if (is_replaceable(path)) {
    // A link instead of a copy: the oversized file is never read, so its bytes are not duplicated.
    backup = link_to_free_name(path, [&path](unsigned attempt) { return backup_name(path, attempt); });
  }
  if (!backup) {
    print_linef("{}; it is left as it is ({}) and Pendra runs on the default settings until they are saved", too_large,
                backup.error());
    return config;
  }
  print_linef("{}; it is kept as {} and Pendra runs on the default settings", too_large, backup.value().string());
  write_config(config);
  return config;
}

}  // namespace

fs::path configuration_directory() {
  // XDG_CONFIG_HOME counts only when it is absolute; a relative value such as "cfg" falls through
  // to the home directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
    return fs::path(xdg);
  }
  if (auto home = home_directory()) return *home / ".config";
  // "." resolves against the process's working directory.
  return fs::path(".");
}

fs::path config_path() {
  const fs::path directory = configuration_directory() / "pendra";
  // Creation errors are ignored here; a failure shows up later, when the file is read or written.
  if (!exists_following_links(directory)) {
    std::error_code ignored;
    fs::create_directories(directory, ignored);
  }
  return directory / "config.json";
}

AppConfig load_config() {
  const fs::path path = config_path();
  if (nothing_there(path)) return take_defaults(path, ReadOutcome::missing);
  auto text = read_regular_file(path, MAX_SETTINGS_FILE_BYTES);
  // Oversized files take their own path, using the size from the read error for the message.
  if (!text && text.error().kind == FileReadFailure::Kind::too_large) {
    return set_aside_too_large(path, text.error().size);
  }
  // A file that is not regular, a directory for example, is logged here and then falls into the
  // unusable case below, where take_defaults checks whether it may be replaced.
  if (!text && text.error().kind == FileReadFailure::Kind::not_regular) {
    print_linef("DEBUG: The settings file {} is {}, not a regular file; Pendra runs on the default settings",
                path.string(), text.error().cause);
  }
  // Text that is not valid UTF-8 is unusable before any parsing.
  if (!text || !is_valid_utf8(text.value())) return take_defaults(path, ReadOutcome::unusable);
  auto config = read_config(std::string_view(text.value()));
  if (!config) return take_defaults(path, ReadOutcome::unusable);
  // Only lower versions are reset: version 1 against 2 goes to the defaults, and a higher version
  // is loaded as it stands.
  if (config.value().config_version < CURRENT_CONFIG_VERSION) {
    print_linef("DEBUG: Config version {} is outdated (current: {}). Resetting to defaults.",
                config.value().config_version, CURRENT_CONFIG_VERSION);
    return take_defaults(path, ReadOutcome::outdated);
  }
  return std::move(config).value();
}

void write_config(const AppConfig& config) {
  // A failed write is passed over without a line; the previous file then stays whole.
  static_cast<void>(replace_file(config_path(), config_text(config)));
}

// Any other model returns before anything is written, so the file is rewritten only when a model
// actually changes.
void migrate_model(AppConfig& config) {
  if (config.model != "gemini-1.5-flash" && config.model != "gemini-2.5-flash") return;
  print_line("DEBUG: Migrating config model to 'gemini-2.5-flash-lite' for speed...");
  config.model = "gemini-2.5-flash-lite";
  write_config(config);
}

}  // namespace pendra
