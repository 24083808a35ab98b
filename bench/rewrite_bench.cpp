// The whole rewrite against a providers' stand-in that answers at once, timed at its two ends: from the
// hotkey press to the request at the provider, and from the provider's reply to the text pasted in the
// window. Pendra (the real program, Alt+P) takes turns with the pipeline users write by hand (xdotool,
// xclip, jq, curl) started at the moment a press would be, in the same session and window.
// Pendra's own DEBUG lines, stamped as they arrive, split its spans into their steps; two of them hold its
// fixed pauses (the 400 ms between the marker and the copy keystroke, the 200 ms before the paste
// keystroke). Its spans are printed as measured, and beside them without those two steps as measured
// (never their nominal lengths). A press that copied twice (a 120 ms pause more) counts only as measured.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "harness/rewrites.h"
#include "harness/timed_program.h"
#include "support/child_process.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/text_field.h"

namespace {

using namespace pendra::bench;
using namespace pendra::test;
using namespace std::chrono_literals;

constexpr int PRESSES = 20;  // of each, after one press each to warm up
constexpr const char* API_KEY = "sk-bench";
constexpr const char* RETRY_LINE = "DEBUG: Clipboard unchanged after first copy; retrying once...";

// Copy, send the selection with the prompt, put the reply on the clipboard, paste: $1 the provider's
// address, $2 the key, $3 the prompt.
constexpr const char* PIPELINE = R"(
xdotool key ctrl+c
xclip -selection clipboard -o |
  jq -Rs --arg prompt "$3" '{model: "gpt-4o", messages: [{role: "system", content: $prompt}, {role: "user", content: .}]}' |
  curl -s -H "Authorization: Bearer $2" -H "Content-Type: application/json" --data-binary @- "$1/v1/chat/completions" |
  jq -j '.choices[0].message.content' |
  xclip -selection clipboard -i >/dev/null 2>&1
xdotool key ctrl+v
)";

struct Spans {
  double press_to_request_ms;
  double reply_to_paste_ms;
};

// The steps of Pendra's two spans, each ending at the moment named.
struct Step {
  const char* name;
  const char* ends_with_line;  // nullptr: ends at the span's outer end
  bool holds_pause;            // one of the fixed pauses is in this step
};
const Step CAPTURE_STEPS[] = {
    {"hotkey event received", "DEBUG: Received Hotkey Event", false},
    {"notice, marker, 400 ms pause", "DEBUG: Triggering Copy...", true},
    {"copy keystroke", "DEBUG: Reading clipboard...", false},
    {"copy landed and read", "DEBUG: Clipboard content length", false},
    {"settings, key from the keyring", "DEBUG: Found key", false},
    {"event, task spawned, HTTP request", nullptr, false},
};
const Step PASTE_STEPS[] = {
    {"reply read, clipboard written", "DEBUG: Clipboard updated.", false},
    {"event, window hidden, 200 ms pause", "DEBUG: Performing PASTE", true},
    {"paste keystroke, target's paste", nullptr, false},
};

// The length of each step of a span from `from` to `to`, the lines after `first_line` marking the steps; or
// the line that is missing. A line is stamped when it arrives, which may be after the span's outer end
// was seen: its step then ends at the outer end, so that steps never overlap and none is negative.
std::variant<std::vector<double>, std::string> step_lengths(const std::vector<TimedLine>& lines, std::size_t first_line,
                                                            Instant from, Instant to, std::span<const Step> steps) {
  std::vector<double> lengths;
  Instant at = from;
  std::size_t line = first_line;
  for (const Step& step : steps) {
    Instant end = std::max(at, to);
    if (step.ends_with_line) {
      while (line < lines.size() && !lines[line].text.starts_with(step.ends_with_line)) ++line;
      if (line == lines.size()) return std::string(step.ends_with_line);
      end = std::clamp(lines[line].at, at, end);
    }
    lengths.push_back(ms_between(at, end));
    at = end;
  }
  return lengths;
}

// The span without the steps that hold a pause.
double without_pauses(const std::vector<double>& lengths, std::span<const Step> steps) {
  double total = 0;
  for (std::size_t s = 0; s < steps.size(); ++s) total += steps[s].holds_pause ? 0 : lengths[s];
  return total;
}

void print_row(const char* name, std::vector<double> first, std::vector<double> second) {
  const Summary c = summary_of(std::move(first));
  const Summary p = summary_of(std::move(second));
  fmt::print("{:<34} {:>7.1f} {:>7.1f} {:>7.1f}   {:>7.1f} {:>7.1f} {:>7.1f}\n", name, c.median, c.low, c.high,
             p.median, p.low, p.high);
}

void print_steps(const char* span, std::span<const Step> steps, const std::vector<std::vector<double>>& samples) {
  fmt::print("  {}\n", span);
  for (std::size_t s = 0; s < samples.size(); ++s) {
    const Summary summary = summary_of(samples[s]);
    fmt::print("    {:<36} {:>7.2f} {:>7.2f} {:>7.2f}\n", steps[s].name, summary.median, summary.low, summary.high);
  }
}

}  // namespace

int main() {
  ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  store_api_key("openai_api_key", API_KEY);
  TimedProgram program(PENDRA_LOOPBACK_PROGRAM, rewrite_settings("openai", "gpt-4o"));
  if (!program.wait_for_line("DEBUG: Starting Hotkey Receiver Loop...")) {
    fmt::print(stderr, "the program did not start\n");
    return 1;
  }
  GtkThread gtk;
  TextField field(gtk);
  const std::string prompt = rewrite_settings("openai", "gpt-4o")["actions"][0]["prompt"].get<std::string>();

  const auto pipeline_press = [&] {
    const Instant started = std::chrono::steady_clock::now();
    ChildProcess shell("/bin/sh", {"-c", PIPELINE, "pipeline", stub.base_url(), API_KEY, prompt});
    if (shell.wait(30s) != 0) fmt::print(stderr, "the pipeline failed: {}\n", shell.error_output());
    return started;
  };

  // They take turns, so a slow spell of the machine falls on both.
  std::vector<double> pendra_capture, pendra_paste, pipeline_capture, pipeline_paste;
  std::vector<double> unpaused_capture, unpaused_paste;
  std::vector<std::vector<double>> capture_steps(std::size(CAPTURE_STEPS)), paste_steps(std::size(PASTE_STEPS));
  int number = 0;
  int retries = 0;
  for (int round = 0; round <= PRESSES; ++round) {
    const std::size_t first_line = program.line_count();
    auto by_pendra = rewrite_once(stub, field, ++number, press_alt_p);
    auto by_pipeline = rewrite_once(stub, field, ++number, pipeline_press);
    if (!by_pendra || !by_pipeline) return 1;
    if (round == 0) continue;

    const auto lines = program.lines();
    bool retried = false;
    for (std::size_t i = first_line; i < lines.size(); ++i) retried = retried || lines[i].text == RETRY_LINE;
    retries += retried ? 1 : 0;
    const RewriteTimes& p = *by_pendra;
    pendra_capture.push_back(ms_between(p.pressed, p.requested));
    pendra_paste.push_back(ms_between(p.replied, p.pasted));
    pipeline_capture.push_back(ms_between(by_pipeline->pressed, by_pipeline->requested));
    pipeline_paste.push_back(ms_between(by_pipeline->replied, by_pipeline->pasted));

    if (retried) continue;  // its steps would hold the retry
    const auto captured = step_lengths(lines, first_line, p.pressed, p.requested, CAPTURE_STEPS);
    const auto pasted = step_lengths(lines, first_line, p.replied, p.pasted, PASTE_STEPS);
    for (const auto* missing : {std::get_if<std::string>(&captured), std::get_if<std::string>(&pasted)}) {
      if (missing) {
        fmt::print(stderr, "press {}: Pendra printed no line \"{}\"; its steps cannot be told apart\n", round,
                   *missing);
        return 1;
      }
    }
    const auto& capture_lengths = std::get<std::vector<double>>(captured);
    const auto& paste_lengths = std::get<std::vector<double>>(pasted);
    for (std::size_t s = 0; s < capture_lengths.size(); ++s) capture_steps[s].push_back(capture_lengths[s]);
    for (std::size_t s = 0; s < paste_lengths.size(); ++s) paste_steps[s].push_back(paste_lengths[s]);
    unpaused_capture.push_back(without_pauses(capture_lengths, CAPTURE_STEPS));
    unpaused_paste.push_back(without_pauses(paste_lengths, PASTE_STEPS));
  }

  fmt::print(
      "A rewrite end to end against a loopback stand-in answering at once, {} presses each, after one to warm up\n",
      PRESSES);
  fmt::print("{:<34} {:^23}   {:^23}\n", "", "press to request (ms)", "reply to paste (ms)");
  fmt::print("{:<34} {:>7} {:>7} {:>7}   {:>7} {:>7} {:>7}\n", "", "median", "min", "max", "median", "min", "max");
  print_row("Pendra (Alt+P), as measured", pendra_capture, pendra_paste);
  print_row("xdotool | xclip | jq | curl", pipeline_capture, pipeline_paste);
  if (!unpaused_capture.empty()) {
    print_row("Pendra without its pause steps", unpaused_capture, unpaused_paste);
    fmt::print("  (the steps holding the 400 ms and 200 ms pauses, as measured, taken out)\n");
  }
  if (retries > 0) fmt::print("Pendra copied twice {} times (those presses only as measured)\n", retries);
  if (!capture_steps[0].empty()) {
    fmt::print("\nPendra's spans step by step (ms: median, min, max), as its own lines mark them\n");
    print_steps("press to request", CAPTURE_STEPS, capture_steps);
    print_steps("reply to paste", PASTE_STEPS, paste_steps);
  }
  return 0;
}
