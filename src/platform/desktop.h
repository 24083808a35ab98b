#pragma once
// The Linux implementations of the desktop interfaces, as the program builds them at start-up.

#include <memory>

#include "core/runtime.h"
#include "platform/clipboard.h"
#include "platform/clipboard_watch.h"
#include "platform/hotkeys.h"
#include "platform/keystrokes.h"
#include "platform/processes.h"
#include "platform/secret_store.h"

namespace pendra {

std::unique_ptr<ProcessRunner> make_process_runner();
// The X11 CLIPBOARD selection; needs GTK initialised (its main loop serves the selection).
std::unique_ptr<Clipboard> make_desktop_clipboard();
// The X11 PRIMARY selection (what the user last selected), the same way.
std::unique_ptr<Clipboard> make_desktop_primary_selection();
// XFixes word of the CLIPBOARD's owner changes; null where there is no X11 display or no XFixes.
std::unique_ptr<ClipboardWatch> make_desktop_clipboard_watch();
// XTest keystrokes on X11, which take each program's own road (a terminal's own keys, or its selection
// (PRIMARY) where it has no copy key; no keys where none are known); the osascript road where there is no X11.
std::unique_ptr<KeystrokeSender> make_desktop_keystrokes(ProcessRunner& processes, Clipboard& clipboard,
                                                         Clipboard& primary);
// The Secret Service (libsecret), with overlapping reads of one item sharing one call.
std::unique_ptr<SecretStore> make_desktop_secret_store();
// X11 key grabs on a display connection and thread of the facility's own.
std::unique_ptr<HotkeyFacility> make_desktop_hotkeys();
// A multi-threaded asio pool.
std::unique_ptr<RuntimeFactory> make_runtime_factory();

}  // namespace pendra
