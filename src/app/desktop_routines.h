#pragma once
// The small routines through which the agent touches the desktop: the copy and paste keystrokes, the
// polling clipboard read after a copy, the paste of an approved text, and the capture's notices.
// None keeps state or takes a lock; each blocks its calling thread.

#include <string>
#include <string_view>

#include "app/app_handle.h"

namespace pendra {

// Ctrl+C (X11) / Cmd+C (osascript) to the window that has the focus; success or the keystroke error.
Status send_copy_keystroke(const Desktop& desktop);
Status send_paste_keystroke(const Desktop& desktop);

// The clipboard text after a copy keystroke. With the marker set, polls every 20 ms (at once when the
// clipboard's owner changes) until the clipboard holds something other than the marker, for up to 1.2 s;
// without it, one read. Never fails: "" instead.
std::string wait_for_clipboard_text(const Desktop& desktop, bool marker_set, std::string_view marker);

// Puts the text on the clipboard, waits 600 ms and pastes it; failures are printed, nothing is returned.
void paste_text(const Desktop& desktop, std::string text);

// A capture notice: through the notification facility, and on the AppleScript road through osascript
// "display notification" as well. Every failure is ignored.
void notify_user(const AppHandle& app, std::string_view title, std::string_view body);

// The text as the inside of an AppleScript string literal: backslashes doubled, then quotes escaped.
std::string escape_applescript(std::string_view text);

}  // namespace pendra
