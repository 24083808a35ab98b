#include "app/desktop_routines.h"

#include <chrono>

#include "core/diagnostics.h"
#include "platform/applescript.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

constexpr auto CLIPBOARD_WAIT = 1s + 200'000'000ns;
constexpr auto CLIPBOARD_POLL = 20ms;
// Between writing an approved text to the clipboard and the paste keystroke.
constexpr auto AFTER_WRITE_PAUSE = 600ms;
// How long a source window has to take the focus back: a window manager on a busy machine can be slow.
constexpr auto FOCUS_RETURN_LIMIT = 3000ms;
constexpr const char* LEFT_ON_CLIPBOARD = "The rewritten text is on the clipboard.";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The pause between two reads, cut short when the clipboard's owner changes, so that a copy is read
// when it lands rather than on the next poll. It never lasts longer than the poll.
void pause_between_reads(const Desktop& desktop, std::uint64_t seen_changes) {
  if (desktop.clipboard_watch) {
    desktop.clipboard_watch->wait_for_change(seen_changes, CLIPBOARD_POLL);
  } else {
    desktop.clock->sleep_for(CLIPBOARD_POLL);
  }
}

}  // namespace

Status send_copy_keystroke(const Desktop& desktop) {
  print_line("DEBUG: Performing COPY using AppleScript key code...");
  return desktop.keystrokes->send(Keystroke::copy);
}

Result<Delivery> send_paste_keystroke(const Desktop& desktop, const std::optional<FocusedWindow>& source) {
  print_line("DEBUG: Performing PASTE using AppleScript key code...");
  if (source) return desktop.keystrokes->send_into(Keystroke::paste, *source);
  Status sent = desktop.keystrokes->send(Keystroke::paste);
  if (!sent) return fail(sent.error());
  return Delivery::typed;
}

void notify_left_on_clipboard(const AppHandle& app, const ReplySource& source, Delivery why) {
  switch (why) {
    case Delivery::no_keys:
      print_line("DEBUG: Paste skipped: no paste key is known for its window");
      break;
    case Delivery::selection_lost:
      print_line("DEBUG: Paste skipped: its window lost its selection");
      break;
    case Delivery::elsewhere:
    case Delivery::typed:
      print_line("DEBUG: Paste skipped: its window no longer has the focus");
      break;
  }
  app.shell->notify(source.action, LEFT_ON_CLIPBOARD);
}

std::string wait_for_clipboard_text(const Desktop& desktop, bool marker_set, std::string_view marker) {
  Clock& clock = *desktop.clock;
  const auto deadline = clock.now() + CLIPBOARD_WAIT;
  for (bool first = true; first || clock.now() < deadline; first = false) {
    // Taken before the read: a copy landing while it is under way still ends the pause after it.
    const std::uint64_t seen_changes = desktop.clipboard_watch ? desktop.clipboard_watch->changes() : 0;
    std::string text;
    {
      auto clipboard = desktop.clipboard->open();
      if (!clipboard) {
        print_linef("ERROR: Failed to open clipboard: {}", clipboard.error());
        return {};
      }
      // With the marker set, any other owner took the clipboard by the copy: its text may be large, and its
      // read may outlast the deadline while the transfer moves. The deadline still ends a copy that never lands.
      auto read = marker_set ? clipboard.value()->read_copied_text() : clipboard.value()->read_text();
      if (read) text = std::move(read.value());
    }
    // Without a marker there is one read; an empty text (a failed read too) can never be the marker.
    if (!marker_set || text != marker) return text;
    pause_between_reads(desktop, seen_changes);
  }
  return {};
}

void paste_text(const AppHandle& app, std::string text, const ReplySource& source) {
  const Desktop& desktop = *app.desktop;
  if (auto written = write_to_clipboard(*desktop.clipboard, text); !written) {
    if (written.error().opened) {
      print_linef("DEBUG: Failed to set clipboard: {}", written.error().text);
    } else {
      print_linef("DEBUG: Failed to open clipboard: {}", written.error().text);
    }
    return;
  }
  desktop.clock->sleep_for(AFTER_WRITE_PAUSE);
  if (source.window && !desktop.keystrokes->return_focus(source.window->id, FOCUS_RETURN_LIMIT)) {
    notify_left_on_clipboard(app, source, Delivery::elsewhere);
    return;
  }
  auto pasted = send_paste_keystroke(desktop, source.window);
  if (!pasted) {
    print_linef("DEBUG: Paste failed: {}", pasted.error());
  } else if (pasted.value() != Delivery::typed) {
    notify_left_on_clipboard(app, source, pasted.value());
  }
}

void notify_user(const AppHandle& app, std::string_view title, std::string_view body) {
  app.shell->notify(title, body);
  // On X11 the notification facility is the only channel: a second one would show the notice twice.
  if (!app.desktop->applescript_notices) return;
  const std::string script =
      "display notification \"" + escape_applescript(body) + "\" with title \"" + escape_applescript(title) + "\"";
  (void)run_applescript(*app.desktop->processes, script);
}

std::string escape_applescript(std::string_view text) {
  std::string escaped(text);
  replace_all(escaped, "\\", "\\\\");
  replace_all(escaped, "\"", "\\\"");
  return escaped;
}

}  // namespace pendra
