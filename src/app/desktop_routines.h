#pragma once
// The small routines through which the agent touches the desktop: the copy and paste keystrokes, the
// polling clipboard read after a copy, the paste of an approved text, and the capture's notices.
// None keeps state or takes a lock; each blocks its calling thread.

#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/reply_source.h"

namespace pendra {

// Ctrl+C (X11) / Cmd+C (osascript) to the window that has the focus; success or the keystroke error.
Status send_copy_keystroke(const Desktop& desktop);
// The paste, into `source` only when it is known: not typed when another window has the focus, when no paste
// key is known there, or when its selection is gone. Where the source is unknown, into whatever window has
// the focus.
Result<Delivery> send_paste_keystroke(const Desktop& desktop, const std::optional<FocusedWindow>& source = {});

// The notice for a reply that stays on the clipboard because nothing was typed into its source window (it
// lost the focus, or its selection, or no paste key is known there).
void notify_left_on_clipboard(const AppHandle& app, const ReplySource& source, Delivery why);

// The clipboard text after a copy keystroke. With the marker set, polls every 20 ms (at once when the
// clipboard's owner changes) until the clipboard holds something other than the marker, for up to 1.2 s;
// without it, one read. Never fails: "" instead.
std::string wait_for_clipboard_text(const Desktop& desktop, bool marker_set, std::string_view marker);

// Puts the text on the clipboard, waits 600 ms and pastes it into its source, which first gets the focus
// back (the settings window the text was approved in has just hidden); a source that is gone or does not
// take the focus, or where the paste cannot be typed, gets nothing typed and the notice. Failures are printed, nothing
// is returned.
void paste_text(const AppHandle& app, std::string text, const ReplySource& source = {});

// A capture notice: through the notification facility, and on the AppleScript road through osascript
// "display notification" as well. Every failure is ignored.
void notify_user(const AppHandle& app, std::string_view title, std::string_view body);

// The text as the inside of an AppleScript string literal: backslashes doubled, then quotes escaped.
std::string escape_applescript(std::string_view text);

}  // namespace pendra
