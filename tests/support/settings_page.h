#pragma once
// What the whole-program tests look for on the settings page and in the settings file it saves.

#include <string>

#include <nlohmann/json.hpp>

namespace pendra::test {

// The XPath of the status toast showing exactly this text.
std::string toast(const std::string& text);

// The XPath of something inside the card of the action with this name and id, in view mode (its
// heading) or in edit mode (its hotkey field), followed by `inside`.
std::string action_card(const std::string& name, const std::string& id, const std::string& inside);

// config.json as the program last wrote it, under this session's XDG_CONFIG_HOME.
nlohmann::json saved_settings();

}  // namespace pendra::test
