/*
 * Handles each hotkey press from the receiver loop. It finds the pressed action, takes the busy
 * flag and puts a marker on the clipboard. It then sends the copy keystroke, sending it once more
 * if nothing arrived, and checks that real text was captured. Finally it fetches the provider's
 * key and spawns rewrite_task, which carries the flag from then on. Every exit after the flag is
 * taken and before the spawn releases the flag; the copy-failure and no-selection exits also put
 * the old clipboard back. receive_hotkey_event catches exceptions, so one failed event never ends
 * the loop.
 */
#include "app/text_capture.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

#include "app/api_keys.h"
#include "app/busy_flag.h"
#include "app/desktop_routines.h"
#include "app/rewrite_task.h"
#include "core/diagnostics.h"
#include "core/hotkey.h"
#include "core/unicode.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

constexpr auto MARKER_SETTLE = 400ms;
constexpr auto RETRY_PAUSE = 120ms;
constexpr const char* TITLE = "Pendra";

// The first action, in stored order, whose hotkey parses to the pressed id.
std::optional<Action> matching_action(AppState& state, std::uint32_t id) {
  // The action is returned as a copy, so the settings lock is released before the capture goes on.
  // Where two actions parse to the same id, the earlier one wins.
  auto config = state.config.lock();
  for (const auto& action : config->actions) {
    auto parsed = parse_hotkey(action.hotkey);
    if (parsed && parsed.value().id == id) return action;
  }
  return std::nullopt;
}

struct Marker {
  std::string text;
  bool set = false;
  std::optional<std::string> previous_text;
};

// Remembers what the clipboard held and puts the marker there, so that a copy that changes nothing
// can be told from one that copied.
Marker place_marker(const AppHandle& app) {
  // The marker name comes from the wall clock. `set` stays false unless the write succeeded, and
  // where the clipboard cannot be opened the marker is unset. With an unset marker, later checks
  // cannot tell an unchanged clipboard, and nothing is restored.
  Marker marker{capture_marker(app.desktop->clock->wall_now()), false, std::nullopt};
  auto session = app.desktop->clipboard->open();
  if (!session) return marker;
  auto swapped = session.value()->swap_in_marker(marker.text);
  if (swapped.previous) marker.previous_text = std::move(swapped.previous).value();
  marker.set = swapped.written.ok();
  return marker;
}

bool is_blank(const std::string& text) {
  return unicode_trim(text).empty();
}

// Any marker of ours, this capture's or an earlier one's (a clipboard write that landed after its capture
// gave up, say): never a selection, so never sent to a provider.
bool is_a_marker(std::string_view text) {
  constexpr std::string_view head = "__PENDRA_SENTINEL_";
  constexpr std::string_view tail = "__";
  // The size check requires at least one digit. Without it, "__PENDRA_SENTINEL___" would yield an
  // empty number, which all_of accepts. For example, "__PENDRA_SENTINEL_12__" yields "12".
  if (!text.starts_with(head) || !text.ends_with(tail) || text.size() <= head.size() + tail.size()) return false;
  const std::string_view number = text.substr(head.size(), text.size() - head.size() - tail.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool nothing_copied(const Marker& marker, const std::string& captured) {
  // Text that trims to nothing, such as only spaces or newlines, counts as no selection.
  return is_blank(captured) || (marker.set && captured == marker.text) || is_a_marker(captured);
}

void restore_previous(const AppHandle& app, const Marker& marker) {
  // An unset marker means the clipboard was never changed. Where there was no previous text, "" is
  // written, which removes the marker. A write failure is ignored.
  if (!marker.set) return;
  (void)write_to_clipboard(*app.desktop->clipboard, marker.previous_text.value_or(""));
}

struct Settings {
  std::string provider;
  std::string model;
  bool preview;
};

Settings current_settings(AppState& state) {
  auto config = state.config.lock();
  // The three values are read under one lock, so they come from the same saved record.
  return {config->provider, config->model, config->preview_before_paste};
}

}  // namespace

std::string capture_marker(std::chrono::system_clock::time_point now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A time before the epoch gives 0.
  return fmt::format("__PENDRA_SENTINEL_{}__", since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0u);
}

void handle_hotkey_event(const AppHandle& app, const HotkeyEvent& event, Runtime& runtime) {
  print_linef("DEBUG: Received Hotkey Event: {}", event.describe());
  // Only presses act; releases are logged and ignored.
  if (event.state != HotkeyEvent::State::pressed) return;

  AppState& state = app_state(app);
  auto action = matching_action(state, event.id);
  if (!action) return;
  print_linef("DEBUG: Action Hotkey Pressed: {}", action->name);

  // Taking the flag fails while another capture or rewrite holds it. The trigger counter counts
  // only presses that got the flag.
  auto busy = BusyFlagHold::take(state.is_processing);
  if (!busy) {
    notify_user(app, TITLE, "Already processing previous request. Please wait.");
    return;
  }
  state.metrics.lock()->hotkey_triggers++;
  notify_user(app, TITLE, fmt::format("Working on '{}'...", action->name));

  const Marker marker = place_marker(app);
  app.desktop->clock->sleep_for(MARKER_SETTLE);

  print_line("DEBUG: Triggering Copy...");
  // The reply goes back only to the window the text is copied from.
  const std::optional<FocusedWindow> source = app.desktop->keystrokes->focused_window();
  if (auto copied = send_copy_keystroke(*app.desktop); !copied) {
    print_linef("ERROR: Copy failed: {}", copied.error());
    restore_previous(app, marker);
    busy->release();
    app.shell->notify("Copy Failed", "Could not copy text. Please check permissions.");
    return;
  }

  print_line("DEBUG: Reading clipboard...");
  std::string captured = wait_for_clipboard_text(*app.desktop, marker.set, marker.text);
  // A terminal gets one copy at most: a second could reach its job (as Ctrl+C would, were its keys misjudged).
  const bool into_terminal = source && source->terminal;
  // The retry needs the marker to tell an unchanged clipboard from a copy, and is skipped for
  // terminals. If the retried keystroke fails, the first capture stands.
  if (marker.set && !into_terminal && (is_blank(captured) || captured == marker.text)) {
    print_line("DEBUG: Clipboard unchanged after first copy; retrying once...");
    app.desktop->clock->sleep_for(RETRY_PAUSE);
    if (auto retried = send_copy_keystroke(*app.desktop)) {
      captured = wait_for_clipboard_text(*app.desktop, marker.set, marker.text);
    } else {
      print_linef("ERROR: Retry copy failed: {}", retried.error());
    }
  }
  print_linef("DEBUG: Clipboard content length: {}", captured.size());

  // This also rejects a marker from an earlier capture that arrived late.
  if (nothing_copied(marker, captured)) {
    restore_previous(app, marker);
    state.metrics.lock()->no_selection_errors++;
    busy->release();
    notify_user(app, TITLE, "Please select some text first");
    return;
  }

  Settings settings = current_settings(state);
  // On this exit the clipboard keeps the captured text; the old content is not restored.
  auto api_key = fetch_api_key(app, settings.provider);
  if (!api_key) {
    print_linef("DEBUG: No API Key found for {}!", settings.provider);
    busy->release();
    app.shell->notify(fmt::format("{} Setup Required", settings.provider),
                      fmt::format("Please enter your {} API Key in Settings.", settings.provider));
    return;
  }

  if (auto window = main_window(app)) {
    window->emit("processing_start", nullptr);
    // A preview shows the window now, so the page is visible when preview-update arrives.
    if (settings.preview) {
      window->show();
      window->set_focus();
    }
  }

  // The hold moves out of the optional into a shared pointer and back out when the task runs, so
  // the flag stays set until rewrite_task returns. The prompt is moved out of the action, while
  // the name is only copied.
  runtime.spawn([app, client = state.http_client, provider = std::move(settings.provider), key = std::move(*api_key),
                 model = std::move(settings.model), prompt = std::move(action->prompt), text = std::move(captured),
                 preview = settings.preview, busy = std::make_shared<BusyFlagHold>(std::move(*busy)),
                 reply_source = ReplySource{source, action->name}]() mutable {
    rewrite_task(app, client, std::move(provider), std::move(key), std::move(model), std::move(prompt), std::move(text),
                 preview, std::move(*busy), std::move(reply_source));
  });
}

// Any exception from one event is logged and swallowed, so the receiver loop keeps taking events.
void receive_hotkey_event(const AppHandle& app, const HotkeyEvent& event, Runtime& runtime) {
  try {
    handle_hotkey_event(app, event, runtime);
  } catch (const std::exception& error) {
    print_linef("ERROR: Hotkey event failed: {}", error.what());
  } catch (...) {
    print_line("ERROR: Hotkey event failed");
  }
}

// The runtime is owned here for the rest of the process, and every spawned rewrite runs on it.
void hotkey_receiver_loop(AppHandle app, HotkeyChannel& channel, std::unique_ptr<Runtime> runtime) {
  print_line("DEBUG: Starting Hotkey Receiver Loop...");
  while (true) receive_hotkey_event(app, channel.pop(), *runtime);
}

}  // namespace pendra
