#pragma once
// The application handle: everything the core reaches of the shell and the desktop, as interfaces.
// Copies are cheap and may go to any thread; the things it points to live for the whole process.

#include <memory>

#include "app/app_state.h"
#include "core/shell.h"
#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/clipboard_watch.h"
#include "platform/clock.h"
#include "platform/keystrokes.h"
#include "platform/processes.h"
#include "platform/secret_store.h"

namespace pendra {

struct Desktop {
  Clipboard* clipboard = nullptr;
  ClipboardWatch* clipboard_watch = nullptr;  // null: the clipboard is polled alone
  KeystrokeSender* keystrokes = nullptr;
  SecretStore* secrets = nullptr;
  ProcessRunner* processes = nullptr;
  Clock* clock = nullptr;
  Accessibility* accessibility = nullptr;
  // The macOS road: the capture's notices are also shown through osascript "display notification".
  bool applescript_notices = false;
};

struct AppHandle {
  Shell* shell = nullptr;
  const Desktop* desktop = nullptr;
};

// The shared state, from the shell's state registry (start-up puts it there before anything runs).
AppState& app_state(const AppHandle& app);
// The settings window "main", or null.
std::shared_ptr<ShellWindow> main_window(const AppHandle& app);

}  // namespace pendra
