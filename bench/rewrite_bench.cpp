// The whole rewrite against a providers' stand-in that answers at once, timed at its two ends: from the
// hotkey press to the request at the provider, and from the provider's reply to the text pasted in the
// window. Pendra (the real program, Alt+P) takes turns with the pipeline users write by hand (xdotool,
// xclip, jq, curl) started at the same moment a press would be, in the same session and window.
// Pendra's fixed pauses are taken out of its spans: the 400 ms between the marker and the copy keystroke
// (and the 120 ms before a second copy, had there been one) and the 200 ms before the paste keystroke.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace {

using namespace pendra::test;
using namespace std::chrono_literals;
using nlohmann::json;
using Instant = std::chrono::steady_clock::time_point;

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

double ms_between(Instant from, Instant to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double ms_of(std::chrono::milliseconds pause) {
  return static_cast<double>(pause.count());
}

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
  return count;
}

// One rewrite of a fresh sentence by the press; nullopt (with the reason printed) when it did not
// carry exactly that sentence to the stand-in and its reply back into the field.
std::optional<Spans> rewrite_once(ProviderStub& stub, TextField& field, int number,
                                  const std::function<void()>& press) {
  const std::string sentence = fmt::format("sentence number {} to polish", number);
  const std::string reply = fmt::format("Sentence number {}, polished.", number);
  const std::size_t before = stub.requests().size();
  stub.push(StubReply::json(openai_reply(reply).dump()));
  field.select_all_of(sentence);

  const Instant pressed = std::chrono::steady_clock::now();
  press();
  if (!eventually([&] { return field.text() == reply; })) {
    fmt::print(stderr, "rewrite {}: the field holds '{}'\n", number, field.text());
    return std::nullopt;
  }
  const Instant pasted = field.changed_at();
  const auto requests = stub.requests();
  if (requests.size() != before + 1 || !requests.back().replied_at) {
    fmt::print(stderr, "rewrite {}: {} requests\n", number, requests.size() - before);
    return std::nullopt;
  }
  const RecordedRequest& request = requests.back();
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || body["messages"][1]["content"] != sentence) {
    fmt::print(stderr, "rewrite {}: the request carried {}\n", number, request.body);
    return std::nullopt;
  }
  return Spans{ms_between(pressed, request.received_at), ms_between(*request.replied_at, pasted)};
}

struct Summary {
  double median, low, high;
};

Summary summary_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {(values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2, values.front(), values.back()};
}

void print_row(const char* name, const std::vector<Spans>& samples) {
  std::vector<double> capture, paste;
  for (const Spans& s : samples) {
    capture.push_back(s.press_to_request_ms);
    paste.push_back(s.reply_to_paste_ms);
  }
  const Summary c = summary_of(capture);
  const Summary p = summary_of(paste);
  fmt::print("{:<30} {:>7.1f} {:>7.1f} {:>7.1f}   {:>7.1f} {:>7.1f} {:>7.1f}\n", name, c.median, c.low, c.high,
             p.median, p.low, p.high);
}

}  // namespace

int main() {
  ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  store_api_key("openai_api_key", API_KEY);
  RunningProgram program(PENDRA_E2E_PROGRAM, rewrite_settings("openai", "gpt-4o"));
  if (!program.wait_until_ready()) {
    fmt::print(stderr, "the program did not start:\n{}", program.output());
    return 1;
  }
  GtkThread gtk;
  TextField field(gtk);
  const std::string prompt = rewrite_settings("openai", "gpt-4o")["actions"][0]["prompt"].get<std::string>();

  const auto pendra_press = [] { press_option_p(); };
  const auto pipeline_press = [&] {
    ChildProcess shell("/bin/sh", {"-c", PIPELINE, "pipeline", stub.base_url(), API_KEY, prompt});
    if (shell.wait(30s) != 0) fmt::print(stderr, "the pipeline failed: {}\n", shell.error_output());
  };

  // They take turns, so a slow spell of the machine falls on both.
  std::vector<Spans> pendra, pipeline;
  int number = 0;
  for (int round = 0; round <= PRESSES; ++round) {
    const std::size_t retries_before = count_of(program.output(), RETRY_LINE);
    auto by_pendra = rewrite_once(stub, field, ++number, pendra_press);
    auto by_pipeline = rewrite_once(stub, field, ++number, pipeline_press);
    if (!by_pendra || !by_pipeline) return 1;
    if (round == 0) continue;
    const bool retried = count_of(program.output(), RETRY_LINE) > retries_before;
    by_pendra->press_to_request_ms -= ms_of(CAPTURE_PAUSE + (retried ? RETRY_PAUSE : 0ms));
    by_pendra->reply_to_paste_ms -= ms_of(PASTE_PAUSE);
    pendra.push_back(*by_pendra);
    pipeline.push_back(*by_pipeline);
  }

  fmt::print(
      "A rewrite end to end against a loopback stand-in answering at once, {} presses each, after one to warm up;\n"
      "Pendra's fixed pauses (400 ms before the copy, 200 ms before the paste) taken out\n",
      PRESSES);
  fmt::print("{:<30} {:^23}   {:^23}\n", "", "press to request (ms)", "reply to paste (ms)");
  fmt::print("{:<30} {:>7} {:>7} {:>7}   {:>7} {:>7} {:>7}\n", "", "median", "min", "max", "median", "min", "max");
  print_row("Pendra (Alt+P)", pendra);
  print_row("xdotool | xclip | jq | curl", pipeline);
  if (const auto retries = count_of(program.output(), RETRY_LINE))
    fmt::print("Pendra copied twice {} times\n", retries);
  return 0;
}
