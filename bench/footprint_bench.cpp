// What Pendra costs while it waits, side by side in one run: the time from exec to its tray icon and to
// its registered hotkeys; its idle cost with the settings window hidden (context switches and CPU time of
// its own threads and of its WebKit processes); the resident and proportional memory of each process idle
// and after 100, 200, 300 and 800 rewrites, to tell memory that settles from memory that leaks; and the CPU time
// a rewrite costs each process, which a busy machine's scheduling delays do not inflate.
#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/process_figures.h"
#include "harness/rewrites.h"
#include "harness/timed_program.h"
#include "harness/tray_dock_watch.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace {

using namespace pendra::bench;
using namespace pendra::test;
using namespace std::chrono_literals;

constexpr int STARTS = 11;
constexpr auto SETTLE = 20s;  // after start-up, before the idle figures: the hidden page loads meanwhile
constexpr auto IDLE = 60s;
constexpr int REWRITE_STEPS[] = {100, 200, 300, 800};
constexpr const char* API_KEY = "sk-bench";
constexpr const char* READY_LINE = "DEBUG: Starting Hotkey Receiver Loop...";
constexpr const char* REGISTERED_LINE = "DEBUG: Registered ";
constexpr const char* WEB_PROCESS = "WebKitWebProces";  // names as the kernel cuts them to 15 characters
constexpr const char* NETWORK_PROCESS = "WebKitNetworkPr";

double median_of(std::vector<double> values) {
  return summary_of(std::move(values)).median;
}

// The processes that make up a running Pendra: the program, then its WebKit children.
struct Part {
  std::string name;
  pid_t pid;
};
std::vector<Part> parts_of(const TimedProgram& program) {
  std::vector<Part> parts{{"program", program.pid()}};
  for (pid_t pid : children_named(program.pid(), WEB_PROCESS)) parts.push_back({"web process", pid});
  for (pid_t pid : children_named(program.pid(), NETWORK_PROCESS)) parts.push_back({"network process", pid});
  return parts;
}

// Waits until the processes have ended (the children go when their program has gone).
void wait_until_gone(const std::vector<Part>& parts) {
  eventually([&] {
    for (const Part& part : parts) {
      if (kill(part.pid, 0) == 0) return false;
    }
    return true;
  });
}

struct StartUp {
  double tray_ms, hotkeys_ms, ready_ms;
};

std::optional<StartUp> start_once(const nlohmann::json& settings) {
  std::vector<Part> parts;
  std::optional<StartUp> figures;
  {
    TrayDockWatch tray;
    TimedProgram program(PENDRA_LOOPBACK_PROGRAM, settings);
    const auto docked = tray.wait_for_dock(program.pid());
    const auto ready = program.wait_for_line(READY_LINE);
    if (docked && ready) {
      // The last registration comes before the receiver starts.
      std::optional<TimedLine> registered;
      for (const TimedLine& line : program.lines()) {
        if (line.text.starts_with(REGISTERED_LINE)) registered = line;
      }
      if (registered) {
        figures = StartUp{ms_between(program.started_at(), *docked), ms_between(program.started_at(), registered->at),
                          ms_between(program.started_at(), ready->at)};
      }
    }
    parts = parts_of(program);
  }
  wait_until_gone(parts);
  return figures;
}

void print_start_up(const nlohmann::json& settings) {
  std::vector<double> tray, hotkeys, ready;
  for (int run = 0; run < STARTS; ++run) {
    auto figures = start_once(settings);
    if (!figures) {
      fmt::print("start-up: a start did not dock its tray icon or register its hotkeys\n");
      return;
    }
    tray.push_back(figures->tray_ms);
    hotkeys.push_back(figures->hotkeys_ms);
    ready.push_back(figures->ready_ms);
  }
  fmt::print("Start-up from exec, median of {} fresh starts (settings window hidden)\n", STARTS);
  fmt::print("  tray icon docked in the tray      {:>7.0f} ms\n", median_of(tray));
  fmt::print("  every hotkey registered           {:>7.0f} ms\n", median_of(hotkeys));
  fmt::print("  hotkey receiver running           {:>7.0f} ms\n", median_of(ready));
}

void print_idle(const std::vector<Part>& parts) {
  std::vector<std::map<pid_t, ThreadFigures>> before;
  for (const Part& part : parts) before.push_back(thread_figures(part.pid));
  std::this_thread::sleep_for(IDLE);
  const double seconds = std::chrono::duration<double>(IDLE).count();
  fmt::print("\nIdle for {:.0f} s with the settings window hidden\n", seconds);
  fmt::print("  {:<34} {:>10} {:>20}\n", "", "CPU (s)", "context switches/s");
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto after = thread_figures(parts[p].pid);
    double cpu = 0;
    long long switches = 0;
    std::map<std::string, long long> by_name;  // threads of one name (a pool's) together
    for (const auto& [tid, now] : after) {
      const auto then = before[p].find(tid);
      const ThreadFigures start = then != before[p].end() ? then->second : ThreadFigures{};
      cpu += now.cpu_seconds - start.cpu_seconds;
      switches += now.context_switches - start.context_switches;
      by_name[now.name] += now.context_switches - start.context_switches;
    }
    fmt::print("  {:<34} {:>10.2f} {:>20.2f}\n", fmt::format("{} ({} threads)", parts[p].name, after.size()), cpu,
               static_cast<double>(switches) / seconds);
    for (const auto& [name, count] : by_name) {
      if (count > 0) fmt::print("    {:<32} {:>10} {:>20.2f}\n", name, "", static_cast<double>(count) / seconds);
    }
  }
}

struct Row {
  std::string name;
  std::vector<Memory> memory;
  std::vector<double> cpu_ms_per_rewrite;  // over the rewrites before each figure
};

void print_memory(const std::vector<int>& after_rewrites, const std::vector<Row>& rows) {
  fmt::print("\nMemory (MB, resident / proportional)\n  {:<18}", "");
  for (int count : after_rewrites) {
    fmt::print(" {:>17}", count == 0 ? std::string("idle") : fmt::format("{} rewrites", count));
  }
  fmt::print("\n");
  for (const Row& row : rows) {
    fmt::print("  {:<18}", row.name);
    for (const Memory& memory : row.memory) {
      fmt::print(" {:>17}", fmt::format("{:.1f} / {:.1f}", memory.resident_mb, memory.proportional_mb));
    }
    fmt::print("\n");
  }
  fmt::print("\nCPU time per rewrite (ms), over the rewrites up to each figure\n");
  for (const Row& row : rows) {
    fmt::print("  {:<18} {:>17}", row.name, "");
    for (double cpu : row.cpu_ms_per_rewrite) fmt::print(" {:>17.1f}", cpu);
    fmt::print("\n");
  }
}

// Idle and memory figures of one running program; false (with what it printed) when a rewrite failed.
bool print_idle_and_memory(ProviderStub& stub, TimedProgram& program) {
  if (!program.wait_for_line(READY_LINE)) {
    fmt::print(stderr, "the program did not start\n");
    return false;
  }
  std::this_thread::sleep_for(SETTLE);
  const std::vector<Part> parts = parts_of(program);
  print_idle(parts);

  std::vector<int> after_rewrites{0};
  std::vector<Row> rows;
  for (const Part& part : parts) rows.push_back({part.name, {memory_of(part.pid)}, {}});
  GtkThread gtk;
  TextField field(gtk);
  int done = 0;
  for (int step : REWRITE_STEPS) {
    std::vector<double> cpu_before;
    for (const Part& part : parts) cpu_before.push_back(cpu_seconds_of(part.pid));
    const int done_before = done;
    for (; done < step; ++done) {
      const std::size_t first_line = program.line_count();
      if (!rewrite_once(stub, field, done + 1, press_alt_p)) {
        const auto lines = program.lines();
        for (std::size_t i = first_line; i < lines.size(); ++i) fmt::print(stderr, "  {}\n", lines[i].text);
        fmt::print(stderr, "notices:\n{}\n", notification_log());
        return false;
      }
    }
    after_rewrites.push_back(done);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      rows[p].memory.push_back(memory_of(parts[p].pid));
      rows[p].cpu_ms_per_rewrite.push_back((cpu_seconds_of(parts[p].pid) - cpu_before[p]) * 1000 /
                                           (done - done_before));
    }
  }
  print_memory(after_rewrites, rows);
  return true;
}

}  // namespace

int main() {
  ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  store_api_key("openai_api_key", API_KEY);
  const nlohmann::json settings = rewrite_settings("openai", "gpt-4o");

  print_start_up(settings);
  std::vector<Part> parts;
  bool measured = false;
  {
    TimedProgram program(PENDRA_LOOPBACK_PROGRAM, settings);
    measured = print_idle_and_memory(stub, program);
    parts = parts_of(program);
  }
  wait_until_gone(parts);  // before the session's X server goes
  return measured ? 0 : 1;
}
