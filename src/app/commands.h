#pragma once
// The command surface of the settings page.

#include "app/app_handle.h"

namespace pendra {

// The application's command handler: answers a call it knows; nullopt for any other name.
CommandAnswer invoke_handler(const AppHandle& app, std::string_view name, const nlohmann::json& arguments);

}  // namespace pendra
