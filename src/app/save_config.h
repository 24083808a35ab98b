#pragma once
// Storing a whole new settings record from the page, moving the hotkeys over with a rollback.

#include "app/app_handle.h"

namespace pendra {

// Null on success, or one of the refusal texts; on a refusal nothing has changed. A hotkey the old
// record already wanted and could not have (another program holds it) stays unregistered and refuses
// nothing; `registered_hotkeys` counts what is registered.
Status save_config(AppState& state, AppConfig new_config);

}  // namespace pendra
