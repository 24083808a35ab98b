#pragma once
// The setup hook: tray, settings window, start-up hotkeys and notices, runtime, receiver thread.

#include "app/app_handle.h"
#include "app/runtime.h"
#include "platform/hotkeys.h"

namespace pendra {

// What the setup hook creates, as factories so that tests can make any of them fail.
struct SetupFacilities {
  HotkeyFacility* hotkeys = nullptr;
  RuntimeFactory* runtimes = nullptr;
};

Status setup_app(const AppHandle& app, const SetupFacilities& facilities);

}  // namespace pendra
