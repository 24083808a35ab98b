/*
 * Answers the settings page's named commands. invoke_handler looks the name up in a fixed table
 * and runs the matching function. That function reads its JSON arguments through the helpers,
 * works on the shared app state or the desktop, and returns a JSON value or an error text.
 * command_queue tells the caller which commands must leave the main thread, and on which named
 * queue. Commands that share a queue keep the order the page sent them in.
 */
#include "app/commands.h"

#include <fmt/format.h>

#include <array>
#include <thread>
#include <utility>

#include "app/api_keys.h"
#include "app/desktop_routines.h"
#include "app/diagnostics_payload.h"
#include "app/save_config.h"

namespace pendra {
namespace {

using nlohmann::json;

// An argument the command reads, or the shell's argument error naming it and the command.
Result<std::string> text_argument(std::string_view command, const json& arguments, const char* name) {
  // find is only called on an object; any other arguments value, such as null or an array, is
  // reported as the missing key, for example "missing required key provider".
  const auto found = arguments.is_object() ? arguments.find(name) : arguments.end();
  if (!arguments.is_object() || found == arguments.end()) {
    return fail(command_argument_error(command, name, fmt::format("missing required key {}", name)));
  }
  // A key that is present but holds another type names the parsed type: {"provider": 5} gives
  // "invalid type: number, expected a string".
  if (!found->is_string()) {
    return fail(
        command_argument_error(command, name, fmt::format("invalid type: {}, expected a string", found->type_name())));
  }
  return found->get<std::string>();
}

// Reads "newConfig" by the same rules as the settings file, and prefixes any reader error with the
// command and key.
Result<AppConfig> config_argument(std::string_view command, const json& arguments) {
  constexpr const char* name = "newConfig";
  const auto found = arguments.is_object() ? arguments.find(name) : arguments.end();
  if (!arguments.is_object() || found == arguments.end()) {
    return fail(command_argument_error(command, name, "missing required key newConfig"));
  }
  auto config = read_config(*found);
  if (!config) return fail(command_argument_error(command, name, config.error()));
  return config;
}

// Turns a Status into the page's answer: JSON null on success, or the error text.
Result<CommandValue> answer(const Status& status) {
  if (!status) return fail(status.error());
  return CommandValue(nullptr);
}

using Command = Result<CommandValue> (*)(const AppHandle&, std::string_view, const json&);

Result<CommandValue> get_config_command(const AppHandle& app, std::string_view, const json&) {
  // The guard returned by lock() lives only until the end of this statement, so config_json works
  // on the copy with the lock already released.
  const AppConfig copy = clone_config(*app_state(app).config.lock());
  return config_json(copy);
}

Result<CommandValue> get_diagnostics_command(const AppHandle& app, std::string_view, const json&) {
  return diagnostics_payload(app_state(app));
}

Result<CommandValue> get_api_key_command(const AppHandle& app, std::string_view name, const json& arguments) {
  auto provider = text_argument(name, arguments, "provider");
  if (!provider) return fail(provider.error());
  return CommandValue(get_api_key(app, provider.value()));
}

Result<CommandValue> save_api_key_command(const AppHandle& app, std::string_view name, const json& arguments) {
  auto provider = text_argument(name, arguments, "provider");
  if (!provider) return fail(provider.error());
  auto key = text_argument(name, arguments, "key");
  if (!key) return fail(key.error());
  // "provider" is checked before "key", so when both are missing the error names provider.
  return answer(save_api_key(app, provider.value(), key.value()));
}

Result<CommandValue> save_config_command(const AppHandle& app, std::string_view name, const json& arguments) {
  auto config = config_argument(name, arguments);
  if (!config) return fail(config.error());
  // The parsed record is moved into save_config, which owns it from here on.
  return answer(save_config(app_state(app), std::move(config).value()));
}

Result<CommandValue> perform_paste_command(const AppHandle& app, std::string_view name, const json& arguments) {
  auto text = text_argument(name, arguments, "text");
  if (!text) return fail(text.error());
  // The text was approved in the latest preview: it goes back to where that preview's text came from.
  ReplySource source = *app_state(app).preview_source.lock();
  try {
    // The paste runs on a detached thread, so the command answers at once. The lambda owns copies
    // of the handle, the text and the source because the thread outlives this call. A null answer
    // means the paste was started; later failures surface only through paste_text's own log lines
    // and notices.
    std::thread([app, pasted = std::move(text).value(), source = std::move(source)]() mutable {
      paste_text(app, std::move(pasted), source);
    }).detach();
  } catch (const std::system_error& error) {
    return fail(fmt::format("Could not start the paste: {}", error.what()));
  }
  return CommandValue(nullptr);
}

Result<CommandValue> check_accessibility_command(const AppHandle& app, std::string_view, const json&) {
  return CommandValue(app.desktop->accessibility->is_trusted());
}

Result<CommandValue> open_accessibility_settings_command(const AppHandle& app, std::string_view, const json&) {
  app.desktop->accessibility->open_settings();
  return CommandValue(nullptr);
}

struct Entry {
  std::string_view name;
  Command run;
};

// Searched front to back by invoke_handler, so if two entries shared a name the first would win;
// the array size must match the entry count.
constexpr std::array<Entry, 8> COMMANDS{{
    {"get_config", get_config_command},
    {"save_config", save_config_command},
    {"get_api_key", get_api_key_command},
    {"save_api_key", save_api_key_command},
    {"perform_paste", perform_paste_command},
    {"check_accessibility", check_accessibility_command},
    {"open_accessibility_settings", open_accessibility_settings_command},
    {"get_diagnostics", get_diagnostics_command},
}};

// The commands whose work waits on the desktop, and their queues: the secure store's calls keep the order
// the page made them in (a second save of a key lands after the first), and so do the hotkey moves of the
// saves; neither waits behind the other.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> OFF_MAIN_THREAD{{
    {"get_api_key", "secure store"},
    {"save_api_key", "secure store"},
    {"save_config", "hotkeys"},
}};

}  // namespace

// A linear lookup: "save_config" gives "hotkeys", and "get_config" gives nullopt, which means it
// is not sent to a queue.
std::optional<std::string_view> command_queue(std::string_view name) {
  for (const auto& [command, queue] : OFF_MAIN_THREAD) {
    if (command == name) return queue;
  }
  return std::nullopt;
}

// The looked-up name is passed on to the handler so that argument errors can name the command; an
// unknown name returns nullopt.
CommandAnswer invoke_handler(const AppHandle& app, std::string_view name, const json& arguments) {
  for (const auto& command : COMMANDS) {
    if (command.name == name) return command.run(app, name, arguments);
  }
  return std::nullopt;
}

}  // namespace pendra
