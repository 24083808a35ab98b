#pragma once
// The hotkey receiver thread's body: reads the hotkey channel for the rest of the process.

#include <memory>

#include "app/app_handle.h"
#include "app/runtime.h"
#include "platform/hotkeys.h"

namespace pendra {

// Owns the runtime from now on; never returns.
[[noreturn]] void hotkey_receiver_loop(AppHandle app, HotkeyChannel& channel, std::unique_ptr<Runtime> runtime);

}  // namespace pendra
