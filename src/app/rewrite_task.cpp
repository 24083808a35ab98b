/*
 * Sends one captured text to a provider and routes the outcome. On success the reply goes to the
 * clipboard and is counted, then either goes to the preview page or is pasted after the window
 * hides. On failure the error is counted, timeouts separately, the window hides and an error
 * notice is shown. Both roads record the latency since the task's start. A Gemini request that
 * hits a quota error is sent once more with the default model.
 */
#include "app/rewrite_task.h"

#include <fmt/format.h>

#include <cassert>
#include <chrono>

#include "app/desktop_routines.h"
#include "core/diagnostics.h"
#include "core/shown_text.h"
#include "core/unicode.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

// Between hiding the settings window and the paste keystroke.
constexpr auto AFTER_HIDING_PAUSE = 200ms;
// Used when the stored model is empty, for any provider that is not Gemini.
constexpr std::string_view OPENAI_DEFAULT_MODEL = "gpt-4o-mini";
constexpr std::string_view GEMINI_DEFAULT_MODEL = "gemini-2.5-flash";  // also the quota fallback

// Case-insensitive: "Google" and "GEMINI" both select Gemini, and every other provider name goes
// to OpenAI.
bool selects_gemini(std::string_view provider) {
  const std::string id = unicode_lower(provider);
  return id == "google" || id == "gemini";
}

// A case-sensitive substring test, so a "429" anywhere in the error text counts, including one
// inside a reply body.
bool is_quota_error(std::string_view error) {
  return error.find("RESOURCE_EXHAUSTED") != std::string_view::npos || error.find("429") != std::string_view::npos;
}

// Both phrases are needed after lowering, since "timed out" does not contain "timeout".
bool is_timeout_error(std::string_view error) {
  const std::string lower = unicode_lower(error);
  return lower.find("timed out") != std::string::npos || lower.find("timeout") != std::string::npos;
}

Result<std::string> call_gemini_with_fallback(const HttpClient& client, const std::string& key,
                                              const std::string& model, const std::string& prompt,
                                              const std::string& text, std::string_view base_url) {
  auto first = call_gemini(client, key, model, prompt, text, base_url);
  // The first outcome is kept when it succeeded, when it already came from the default model (a
  // second identical call would be pointless), or when the error is not a quota error. This makes
  // at most two calls.
  if (first || model == GEMINI_DEFAULT_MODEL || !is_quota_error(first.error())) return first;
  print_linef("DEBUG: Quota exceeded for {}. Falling back to {}.", model, GEMINI_DEFAULT_MODEL);
  return call_gemini(client, key, GEMINI_DEFAULT_MODEL, prompt, text, base_url);
}

// A clock that reports a time before `start` yields 0 rather than wrapping around in the unsigned
// result.
std::uint64_t elapsed_ms(Clock& clock, std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  return elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
}

// The metrics lock is released before the window and notice calls. The notice gets the full error
// text, while the log line gets the bounded one.
void fail_road(const AppHandle& app, std::chrono::steady_clock::time_point start, const std::string& error) {
  // The line is bounded as the notice is: an error text can hold a whole reply body.
  print_linef("DEBUG: Error rewriting: {}", shown_text(error));
  {
    auto metrics = app_state(app).metrics.lock();
    metrics->rewrite_failures += 1;
    if (is_timeout_error(error)) metrics->timeout_failures += 1;
    record_latency(metrics->latency_samples_ms, elapsed_ms(*app.desktop->clock, start));
  }
  // The page hears processing_complete before the window hides, so it can leave its busy state.
  if (auto window = main_window(app)) {
    window->emit("processing_complete", nullptr);
    window->hide();
  }
  app.shell->notify("Pendra Error", fmt::format("Failed: {}", error));
}

void success_road(const AppHandle& app, std::chrono::steady_clock::time_point start, const std::string& text,
                  const std::string& reply, bool preview, ReplySource source) {
  // The write's result is acted on only on the paste road. The preview road and the success
  // counter go ahead even when the write failed.
  const auto written = write_to_clipboard(*app.desktop->clipboard, reply);
  {
    auto metrics = app_state(app).metrics.lock();
    metrics->rewrite_successes += 1;
    record_latency(metrics->latency_samples_ms, elapsed_ms(*app.desktop->clock, start));
  }
  print_line("DEBUG: Clipboard updated.");
  auto window = main_window(app);
  // A preview pastes nothing here: the source is stored for the page's later paste, and the window
  // stays shown and gets the focus. Without a window, the reply is only on the clipboard.
  if (preview) {
    if (window) {
      *app_state(app).preview_source.lock() = std::move(source);
      // Members in this order: nlohmann::json sorts them, and "original" < "rewritten". The captured
      // text may hold bytes that are not UTF-8; the page gets them as U+FFFD.
      window->emit("preview-update", nlohmann::json{{"original", valid_utf8(text)}, {"rewritten", reply}});
      window->set_focus();
    }
    return;
  }
  if (window) {
    window->emit("processing_complete", nullptr);
    window->hide();
  }
  if (!written) {
    // Cmd+V now would paste whatever the clipboard held instead of the reply.
    app.shell->notify("Pendra Error", fmt::format("Failed: {}", written.error().text));
    return;
  }
  app.desktop->clock->sleep_for(AFTER_HIDING_PAUSE);
  // Where the user has gone meanwhile, the focus stays theirs: nothing is typed there.
  auto pasted = send_paste_keystroke(*app.desktop, source.window);
  if (!pasted) {
    print_linef("ERROR: Auto-paste failed: {}", pasted.error());
  } else if (pasted.value() != Delivery::typed) {
    notify_left_on_clipboard(app, source, pasted.value());
  }
}

}  // namespace

// `busy` is never read. Holding it by value keeps the flag set until this function returns on
// either road.
void rewrite_task(AppHandle app, std::shared_ptr<const HttpClient> client, std::string provider, std::string api_key,
                  std::string model, std::string prompt, std::string text, bool preview,
                  [[maybe_unused]] BusyFlagHold busy, ReplySource source, const ProviderEndpoints& endpoints) {
  // The assert is compiled out when NDEBUG is defined, so a null client is then dereferenced
  // below.
  assert(client);
  const auto start = app.desktop->clock->now();
  const bool gemini = selects_gemini(provider);
  // An empty model becomes "gemini-2.5-flash" for "gemini" and "gpt-4o-mini" for "openai".
  if (model.empty()) model = gemini ? GEMINI_DEFAULT_MODEL : OPENAI_DEFAULT_MODEL;

  const Result<std::string> outcome =
      gemini ? call_gemini_with_fallback(*client, api_key, model, prompt, text, endpoints.gemini)
             : call_openai(*client, api_key, model, prompt, text, endpoints.openai);
  if (outcome) {
    success_road(app, start, text, outcome.value(), preview, std::move(source));
  } else {
    fail_road(app, start, outcome.error());
  }
}

}  // namespace pendra
