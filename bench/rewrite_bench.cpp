// The whole rewrite against a providers' stand-in that answers at once, timed at its two ends: from the
// hotkey press to the request at the provider, and from the provider's reply to the text pasted in the
// window. Pendra (the real program, Alt+P) takes turns with the pipeline users write by hand (xdotool,
// xclip, jq, curl) started at the moment a press would be, in the same session and window.
// Pendra's fixed pauses are taken out of its spans: the 400 ms between the marker and the copy keystroke
// (and the 120 ms before a second copy, had there been one) and the 200 ms before the paste keystroke.
// Pendra's own DEBUG lines, stamped as they arrive, split its spans into their steps.
#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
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
constexpr auto CAPTURE_PAUSE = 400ms;
constexpr auto RETRY_PAUSE = 120ms;
constexpr auto PASTE_PAUSE = 200ms;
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

double ms_of(std::chrono::milliseconds pause) {
  return static_cast<double>(pause.count());
}

// The steps of Pendra's two spans, each ending at the moment named, its fixed pause taken out.
struct Step {
  const char* name;
  const char* ends_with_line;  // nullptr: ends at the span's outer end
  std::chrono::milliseconds pause;
};
const Step CAPTURE_STEPS[] = {
    {"hotkey event received", "DEBUG: Received Hotkey Event", 0ms},
    {"notice, marker read and written", "DEBUG: Triggering Copy...", CAPTURE_PAUSE},
    {"copy keystroke", "DEBUG: Reading clipboard...", 0ms},
    {"copy landed and read", "DEBUG: Clipboard content length", 0ms},
    {"settings, key from the keyring", "DEBUG: Found key", 0ms},
    {"event, task spawned, HTTP request", nullptr, 0ms},
};
const Step PASTE_STEPS[] = {
    {"reply read, clipboard written", "DEBUG: Clipboard updated.", 0ms},
    {"event, window hidden", "DEBUG: Performing PASTE", PASTE_PAUSE},
    {"paste keystroke, target's paste", nullptr, 0ms},
};

// The length of each step of a span from `from` to `to`, the lines after `first_line` marking the steps.
std::vector<double> step_lengths(const std::vector<TimedLine>& lines, std::size_t first_line, Instant from, Instant to,
                                 const Step* steps, std::size_t count) {
  std::vector<double> lengths;
  Instant at = from;
  std::size_t line = first_line;
  for (std::size_t s = 0; s < count; ++s) {
    Instant end = to;
    if (steps[s].ends_with_line) {
      while (line < lines.size() && !lines[line].text.starts_with(steps[s].ends_with_line)) ++line;
      if (line == lines.size()) return {};
      end = lines[line].at;
    }
    lengths.push_back(ms_between(at, end) - ms_of(steps[s].pause));
    at = end;
  }
  return lengths;
}

void print_row(const char* name, std::vector<double> first, std::vector<double> second) {
  const Summary c = summary_of(std::move(first));
  const Summary p = summary_of(std::move(second));
  fmt::print("{:<34} {:>7.1f} {:>7.1f} {:>7.1f}   {:>7.1f} {:>7.1f} {:>7.1f}\n", name, c.median, c.low, c.high,
             p.median, p.low, p.high);
}

void print_steps(const char* span, const Step* steps, const std::vector<std::vector<double>>& samples) {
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
  TimedProgram program(PENDRA_E2E_PROGRAM, rewrite_settings("openai", "gpt-4o"));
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
    pendra_capture.push_back(ms_between(p.pressed, p.requested) - ms_of(CAPTURE_PAUSE + (retried ? RETRY_PAUSE : 0ms)));
    pendra_paste.push_back(ms_between(p.replied, p.pasted) - ms_of(PASTE_PAUSE));
    pipeline_capture.push_back(ms_between(by_pipeline->pressed, by_pipeline->requested));
    pipeline_paste.push_back(ms_between(by_pipeline->replied, by_pipeline->pasted));

    if (retried) continue;  // its steps would hold the retry
    const auto captured =
        step_lengths(lines, first_line, p.pressed, p.requested, CAPTURE_STEPS, std::size(CAPTURE_STEPS));
    const auto pasted = step_lengths(lines, first_line, p.replied, p.pasted, PASTE_STEPS, std::size(PASTE_STEPS));
    for (std::size_t s = 0; s < captured.size(); ++s) capture_steps[s].push_back(captured[s]);
    for (std::size_t s = 0; s < pasted.size(); ++s) paste_steps[s].push_back(pasted[s]);
  }

  fmt::print(
      "A rewrite end to end against a loopback stand-in answering at once, {} presses each, after one to warm up;\n"
      "Pendra's fixed pauses (400 ms before the copy, 200 ms before the paste) taken out\n",
      PRESSES);
  fmt::print("{:<34} {:^23}   {:^23}\n", "", "press to request (ms)", "reply to paste (ms)");
  fmt::print("{:<34} {:>7} {:>7} {:>7}   {:>7} {:>7} {:>7}\n", "", "median", "min", "max", "median", "min", "max");
  print_row("Pendra (Alt+P)", pendra_capture, pendra_paste);
  print_row("xdotool | xclip | jq | curl", pipeline_capture, pipeline_paste);
  if (retries > 0) fmt::print("Pendra copied twice {} times\n", retries);
  if (!capture_steps[0].empty()) {
    fmt::print("\nPendra's spans step by step (ms: median, min, max), as its own lines mark them\n");
    print_steps("press to request", CAPTURE_STEPS, capture_steps);
    print_steps("reply to paste", PASTE_STEPS, paste_steps);
  }
  return 0;
}
