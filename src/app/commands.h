#pragma once
// The command surface of the settings page.

#include <optional>
#include <string_view>

#include "app/app_handle.h"

namespace pendra {

// The application's command handler: answers a call it knows; nullopt for any other name.
CommandAnswer invoke_handler(const AppHandle& app, std::string_view name, const nlohmann::json& arguments);

// The queue off the main thread that runs a command whose work waits on the desktop; nullopt for the others.
std::optional<std::string_view> command_queue(std::string_view name);

}  // namespace pendra
