// The cost of a provider that misbehaves on a large scale, through the shared client against the loopback
// stand-in: an error body that echoes the key many times (time from the request to the error text, the
// key taken out), and a 300 MB reply that never closes its JSON (time to the body failure, and this
// process's peak resident memory before and after it). Then the whole program given ten replies of the
// largest size read, one after the other: its resident memory after each, against idle and after one.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ai/providers.h"
#include "harness/rewrites.h"
#include "harness/timed_program.h"
#include "support/process_memory.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace {

using pendra::test::StubReply;
constexpr const char* KEY = "sk-bench-0123456789a";  // 20 bytes, so 300,000 echoes fit under the body limit

long peak_resident_kib() {
  return pendra::test::status_kib(getpid(), "VmHWM");
}

// The call's outcome as text and its duration in milliseconds, its diagnostic line kept off the figures.
std::pair<std::string, double> timed_call(const pendra::HttpClient& client, const pendra::test::ProviderStub& stub) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  auto result = pendra::call_openai(client, KEY, "gpt-4o", "Fix it.", "text", stub.base_url());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(null_fd);
  close(saved);
  return {result ? "a reply" : result.error(), ms};
}

constexpr int LARGE_REPLIES = 10;

long resident_mib(pid_t pid) {
  return pendra::test::status_kib(pid, "VmRSS") / 1024;
}

// Each reply is pasted into a text view whole; the program's resident memory is read once its task has
// had a moment to end after the paste.
bool print_memory_after_large_replies() {
  using namespace std::chrono_literals;
  pendra::test::ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  pendra::test::store_api_key("openai_api_key", KEY);
  pendra::bench::TimedProgram program(PENDRA_LOOPBACK_PROGRAM, pendra::test::rewrite_settings("openai", "gpt-4o"));
  if (!program.wait_for_line("DEBUG: Starting Hotkey Receiver Loop...")) return false;
  pendra::test::GtkThread gtk;
  pendra::test::TextField field(gtk, pendra::test::TextField::Kind::text_view);
  const std::string reply(pendra::MAX_REPLY_BODY_BYTES - 64, 'r');
  const std::string body = pendra::test::openai_reply(reply).dump();
  std::this_thread::sleep_for(2s);
  const long idle = resident_mib(program.pid());
  std::vector<long> after;
  for (int i = 1; i <= LARGE_REPLIES; ++i) {
    stub.push(StubReply::json(body));
    field.select_all_of(fmt::format("sentence {}", i));
    pendra::bench::press_alt_p();
    if (!pendra::test::eventually([&] { return field.text().size() == reply.size(); })) {
      fmt::print(stderr, "reply {} was not pasted\n", i);
      return false;
    }
    std::this_thread::sleep_for(500ms);
    after.push_back(resident_mib(program.pid()));
  }
  fmt::print(
      "{} replies of {:.1f} MiB through the program: resident memory {} MiB idle, {} MiB after one, {} MiB after "
      "{}\n  after each: {}\n",
      LARGE_REPLIES, static_cast<double>(body.size()) / (1 << 20), idle, after.front(), after.back(), LARGE_REPLIES,
      fmt::join(after, " "));
  return true;
}

}  // namespace

int main() {
  pendra::test::ProviderStub stub;
  auto client = pendra::build_shared_http_client();
  if (!client) return 1;
  bool ok = true;

  fmt::print("error body echoing the key (20 bytes and a blank per echo)\n");
  fmt::print("{:>10} {:>10} {:>10}\n", "echoes", "MB", "ms");
  for (int echoes : {1'000, 10'000, 100'000, 200'000, 300'000}) {
    std::string body;
    for (int i = 0; i < echoes; ++i) body.append(KEY).append(" ");
    stub.push(StubReply::text(401, body));
    const auto [outcome, ms] = timed_call(*client, stub);
    ok = ok && outcome.rfind("OpenAI API Error: *** ", 0) == 0 && outcome.find(KEY) == std::string::npos;
    fmt::print("{:>10} {:>10.1f} {:>10.1f}\n", echoes, static_cast<double>(body.size()) / 1e6, ms);
  }

  const long peak_before = peak_resident_kib();
  stub.push(StubReply::streamed(200, R"({"choices":[{"message":{"content":")", std::string(64 * 1024, 'a'), 300 * 16));
  const auto [outcome, ms] = timed_call(*client, stub);
  ok = ok && outcome == "Parse error: request or response body error";
  fmt::print("300 MB unclosed reply: \"{}\" after {:.1f} ms; peak resident memory {} MiB before, {} MiB after\n",
             outcome, ms, peak_before / 1024, peak_resident_kib() / 1024);
  ok = print_memory_after_large_replies() && ok;
  return ok ? 0 : 1;
}
