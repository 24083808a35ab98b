#pragma once
// The setup hook: tray, settings window, start-up hotkeys and notices, runtime, receiver thread.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/tray_icon_file.h"
#include "core/runtime.h"
#include "platform/detached_thread.h"
#include "platform/hotkeys.h"

namespace pendra {

// Starts a detached thread; fails when it cannot be started.
using ThreadStarter = std::function<Status(std::function<void()> task)>;

// What the setup hook creates, as factories so that tests can make any of them fail.
struct SetupFacilities {
  HotkeyFacility* hotkeys = nullptr;
  RuntimeFactory* runtimes = nullptr;
  // The tray icon image: the icon file built into the program.
  std::span<const std::uint8_t> icon_file = tray_icon_file();
  // Starts the notice thread and the hotkey receiver thread.
  ThreadStarter start_thread = start_detached_thread;
};

Status setup_app(const AppHandle& app, const SetupFacilities& facilities);

// The handlers the hook attaches (main thread).
void handle_tray_click(const AppHandle& app, const TrayIconEvent& event);
void handle_tray_menu(const AppHandle& app, std::string_view item_id);
void handle_window_close(ShellWindow& window, WindowEvent& event);

// The bodies of the start-up notice thread.
void show_welcome_notice(const AppHandle& app);
void show_conflict_notice(const AppHandle& app, const std::vector<std::string>& conflict_list);

}  // namespace pendra
