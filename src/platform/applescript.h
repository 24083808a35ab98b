#pragma once
// The AppleScript road: scripts run by the macOS program osascript, and the keystroke layer built on it.

#include <memory>
#include <string>

#include "platform/keystrokes.h"
#include "platform/processes.h"

namespace pendra {

// Runs `osascript -e script` and waits for it to exit. Fails with the start failure's text, or, after any
// end other than exit status 0, with its standard error (invalid UTF-8 replaced by U+FFFD; may be empty).
Status run_applescript(ProcessRunner& processes, const std::string& script);

// Cmd+C / Cmd+V through "System Events" key codes 8 and 9 (the C and V keys).
std::unique_ptr<KeystrokeSender> make_applescript_keystrokes(ProcessRunner& processes);

}  // namespace pendra
