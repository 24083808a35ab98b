// The shared HTTP client against the loopback provider stand-in: 100 sequential OpenAI requests through
// the client (request start to parsed reply), beside the same request made by one curl process each;
// connections opened by each; resident memory after the run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "ai/providers.h"
#include "support/process_memory.h"
#include "support/provider_stub.h"

// Passed to posix_spawnp so that curl inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The number of requests made by each of the two methods.
constexpr int REQUESTS = 100;

struct Stats {
  double mean_ms, median_ms, p95_ms, max_ms, first_ms;
};

Stats stats_of(std::vector<double> samples) {
  // Read before the sort, so it stays the request that was made first.
  const double first = samples.front();
  std::sort(samples.begin(), samples.end());
  const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  // For 100 samples the median is element 50, the upper of the two middle ones, and p95 is element
  // 95, the 96th smallest.
  return {mean, samples[samples.size() / 2], samples[samples.size() * 95 / 100], samples.back(), first};
}

double milliseconds_of(const std::function<bool()>& work, bool& ok) {
  const auto start = Clock::now();
  // work() runs before ok is tested, so the later requests are still made after a failure, and one
  // failure leaves ok false for the whole run.
  ok = work() && ok;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs curl once, its output discarded; true when it exits 0.
bool run_curl(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output goes to /dev/null; curl's standard error still reaches the terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for curl.
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A curl that could not be started counts as a failed request.
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit by signal or with a nonzero status counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string resident_memory() {
  // VmRSS is the resident size now and VmHWM its peak so far, both in kB.
  return fmt::format("{} kB (peak {} kB)", pendra::test::status_kib(getpid(), "VmRSS"),
                     pendra::test::status_kib(getpid(), "VmHWM"));
}

void print_row(const char* name, const Stats& stats, std::size_t connections) {
  fmt::print("{:<28} {:>8.3f} {:>8.3f} {:>8.3f} {:>8.3f} {:>8.3f} {:>12}\n", name, stats.mean_ms, stats.median_ms,
             stats.p95_ms, stats.max_ms, stats.first_ms, connections);
}

}  // namespace

int main() {
  pendra::test::ProviderStub stub;
  // A reply in the OpenAI chat shape, the same for every request.
  const std::string reply = R"({"choices":[{"message":{"content":"Polished text, as the model wrote it."}}]})";
  stub.set_responder([&](const pendra::test::RecordedRequest&) { return pendra::test::StubReply::json(reply); });
  const std::string prompt = "Polish this text so it reads professionally. Keep its meaning.";
  const std::string text = "hey, can u send me the report by tmrw? thx";

  // Read before the client is built, so the figure after the run shows what the client and its
  // requests added.
  const std::string memory_before = resident_memory();
  auto client = pendra::build_shared_http_client();
  if (!client) return 1;

  // The request functions write a line per request; keep them out of the figures' output.
  std::fflush(stdout);
  // The real standard output is kept for the figures; the fflush above keeps already buffered text
  // from ending up in /dev/null.
  const int saved_stdout = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, STDOUT_FILENO);

  bool client_ok = true;
  std::vector<double> client_ms;
  for (int i = 0; i < REQUESTS; ++i) {
    client_ms.push_back(milliseconds_of(
        [&] { return pendra::call_openai(*client, "sk-bench", "gpt-4o", prompt, text, stub.base_url()).ok(); },
        client_ok));
  }
  // Read before curl runs, so the curl figure can be the difference.
  const std::size_t client_connections = stub.connections();

  // The same model, prompt and text as the client's calls, as system and user messages.
  const std::string body = nlohmann::json{
      {"model", "gpt-4o"},
      {"messages", {{{"role", "system"}, {"content", prompt}}, {{"role", "user"}, {"content", text}}}},
      {"temperature", 0.7}}.dump();
  // Each argument goes to curl as it is, without a shell, so the JSON body needs no quoting.
  const std::vector<std::string> curl_arguments = {"curl",
                                                   "-s",
                                                   "-X",
                                                   "POST",
                                                   "-H",
                                                   "Authorization: Bearer sk-bench",
                                                   "-H",
                                                   "Content-Type: application/json",
                                                   "--data-binary",
                                                   body,
                                                   stub.base_url() + "/v1/chat/completions"};
  bool curl_ok = true;
  std::vector<double> curl_ms;
  for (int i = 0; i < REQUESTS; ++i)
    curl_ms.push_back(milliseconds_of([&] { return run_curl(curl_arguments); }, curl_ok));
  // Only the connections opened after the client's run.
  const std::size_t curl_connections = stub.connections() - client_connections;

  // Flushes what was written for /dev/null before standard output is put back.
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(null_fd);
  close(saved_stdout);

  fmt::print("{} sequential OpenAI requests to a loopback stand-in, milliseconds per request\n", REQUESTS);
  fmt::print("{:<28} {:>8} {:>8} {:>8} {:>8} {:>8} {:>12}\n", "", "mean", "median", "p95", "max", "first",
             "connections");
  // A failed run shows in the row's name, and its timings are still printed.
  print_row(client_ok ? "shared client (call_openai)" : "shared client: FAILED", stats_of(client_ms),
            client_connections);
  print_row(curl_ok ? "one curl process each" : "curl: FAILED", stats_of(curl_ms), curl_connections);
  fmt::print("resident memory: {} before the client was built, {} after the run\n", memory_before, resident_memory());
  // 1 when either method had a failed request.
  return client_ok && curl_ok ? 0 : 1;
}
