#include "harness/rewrites.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/occurrences.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/waiting.h"

// Xlib last: its macros would shadow names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace pendra::bench {
namespace {

// Where Alt and P sit on a US keyboard (evdev code + 8), as the hotkey is registered.
constexpr unsigned ALT_L_KEY = 64;
constexpr unsigned P_KEY = 33;
constexpr const char* BUSY_NOTICE = "\"Already processing previous request. Please wait.\"";

bool any_key_down(Display* display) {
  char keys[32];
  XQueryKeymap(display, keys);
  for (char byte : keys) {
    if (byte != 0) return true;
  }
  return false;
}

}  // namespace

std::optional<RewriteTimes> rewrite_once(test::ProviderStub& stub, test::TextField& field, int number,
                                         const std::function<Instant()>& press) {
  const std::string sentence = fmt::format("sentence number {} to polish", number);
  const std::string reply = fmt::format("Sentence number {}, polished.", number);
  const std::size_t before = stub.requests().size();
  stub.push(test::StubReply::json(test::openai_reply(reply).dump()));
  field.select_all_of(sentence);

  // The field can hold the last reply a moment before Pendra has ended that rewrite: a press it then
  // refuses as busy is made again, and the figures start at the press it took.
  Instant pressed;
  bool refused = true;
  for (int attempt = 0; attempt < 10 && refused; ++attempt) {
    const std::size_t refusals = test::occurrences(test::notification_log(), BUSY_NOTICE);
    pressed = press();
    test::eventually([&] {
      refused = test::occurrences(test::notification_log(), BUSY_NOTICE) > refusals;
      return refused || field.text() == reply;
    });
  }
  if (!test::eventually([&] { return field.text() == reply; })) {
    fmt::print(stderr, "rewrite {}: the field holds '{}'\n", number, field.text());
    return std::nullopt;
  }
  const Instant pasted = field.changed_at();
  const auto requests = stub.requests();
  if (requests.size() != before + 1 || !requests.back().replied_at) {
    fmt::print(stderr, "rewrite {}: {} requests\n", number, requests.size() - before);
    return std::nullopt;
  }
  const test::RecordedRequest& request = requests.back();
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || body["messages"][1]["content"] != sentence) {
    fmt::print(stderr, "rewrite {}: the request carried {}\n", number, request.body);
    return std::nullopt;
  }
  return RewriteTimes{pressed, request.received_at, *request.replied_at, pasted};
}

Instant press_alt_p() {
  static std::mutex mutex;
  static Display* display = XOpenDisplay(nullptr);
  std::lock_guard lock(mutex);
  // The last paste's keys may still be on their way up (the field can take the text before Control is
  // released); with Control still down this would be Ctrl+Alt+P, which is no hotkey.
  test::eventually([] { return !any_key_down(display); });
  const Instant pressed = std::chrono::steady_clock::now();
  XTestFakeKeyEvent(display, ALT_L_KEY, True, CurrentTime);
  XTestFakeKeyEvent(display, P_KEY, True, CurrentTime);
  XTestFakeKeyEvent(display, P_KEY, False, CurrentTime);
  XTestFakeKeyEvent(display, ALT_L_KEY, False, CurrentTime);
  XSync(display, False);
  return pressed;
}

double ms_between(Instant from, Instant to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

Summary summary_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {(values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2, values.front(), values.back()};
}

}  // namespace pendra::bench
