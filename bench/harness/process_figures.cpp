/*
 * Reads Linux /proc text files to give per-thread and per-process CPU time, context switches,
 * memory and direct children. file_text reads a whole file, field_of picks a number out of
 * status-style "Name: value" text, and stat_fields splits a stat line into fields numbered as
 * proc(5) numbers them. Each public function reads the files afresh on every call, so two calls
 * give two snapshots that the caller subtracts; nothing is kept between calls.
 */
#include "harness/process_figures.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pendra::bench {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of a "Name:  value" line.
long long field_of(const std::string& text, const std::string& name) {
  // The leading newline stops a name from matching the tail of a longer one, so
  // "voluntary_ctxt_switches" does not find "nonvoluntary_ctxt_switches" and "Pss" does not find
  // "SwapPss"; callers put a newline before the text so its first line can match too.
  const auto at = text.find("\n" + name + ":");
  // A missing name reads as 0, so a process that has ended gives zero figures rather than an
  // error.
  if (at == std::string::npos) return 0;
  // The offset skips the newline, the name and the colon (name.size() + 2); strtoll skips the
  // blanks before the number and stops at the unit, so "Rss:   1234 kB" gives 1234.
  return std::strtoll(text.c_str() + at + name.size() + 2, nullptr, 10);
}

// stat's fields after the name in parentheses (which may hold spaces), numbered from 3 as in proc(5).
std::vector<std::string> stat_fields(const std::string& stat) {
  // Three empty places take indexes 0 to 2, so the state, field 3 in proc(5), lands at index 3.
  std::vector<std::string> fields{"", "", ""};
  // The last ')' closes the name, because the name itself may hold ')'.
  const auto close = stat.rfind(')');
  // Text with no ')' (an empty read from a process that has gone) gives an empty vector, which
  // every caller's size check turns away.
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

std::map<pid_t, ThreadFigures> thread_figures(pid_t pid) {
  std::map<pid_t, ThreadFigures> threads;
  // Clock ticks per second, the unit of utime and stime in stat.
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  // With the error_code overload a process that has gone gives no entries instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    const std::string status = "\n" + file_text(entry.path() / "status");
    const auto fields = stat_fields(file_text(entry.path() / "stat"));
    // Fields 14 and 15 are utime and stime, so at least 16 entries are needed.
    if (fields.size() <= 15) continue;  // the thread ended meanwhile
    ThreadFigures figures;
    // comm ends in a newline, taken off on the next line.
    figures.name = file_text(entry.path() / "comm");
    if (!figures.name.empty() && figures.name.back() == '\n') figures.name.pop_back();
    figures.context_switches =
        field_of(status, "voluntary_ctxt_switches") + field_of(status, "nonvoluntary_ctxt_switches");
    // For example, 250 + 50 ticks at 100 ticks per second give 3.0 seconds.
    figures.cpu_seconds = (std::stod(fields[14]) + std::stod(fields[15])) / ticks;  // utime, stime
    threads.emplace(tid, std::move(figures));
  }
  return threads;
}

double cpu_seconds_of(pid_t pid) {
  const auto fields = stat_fields(file_text(std::filesystem::path("/proc") / std::to_string(pid) / "stat"));
  // 0 when the process has gone.
  if (fields.size() <= 15) return 0;
  return (std::stod(fields[14]) + std::stod(fields[15])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Memory memory_of(pid_t pid) {
  const std::string rollup = "\n" + file_text(std::filesystem::path("/proc") / std::to_string(pid) / "smaps_rollup");
  // smaps_rollup gives kB, so dividing by 1024 gives MB.
  return {static_cast<double>(field_of(rollup, "Rss")) / 1024, static_cast<double>(field_of(rollup, "Pss")) / 1024};
}

std::vector<pid_t> children_named(pid_t parent, const std::string& prefix) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit entries are processes; "self", "meminfo" and the like are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = file_text(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    const auto fields = stat_fields(stat);
    // Field 4 is the parent's pid; a process that ended while the scan ran gives too few fields
    // and is skipped.
    if (open == std::string::npos || fields.size() <= 4) continue;
    // The name between the first '(' and the last ')' is the kernel's comm, cut to 15 characters,
    // which is why a prefix is matched.
    const std::string comm = stat.substr(open + 1, close - open - 1);
    // Only direct children of the parent match; their children do not.
    if (std::stol(fields[4]) == parent && comm.starts_with(prefix)) children.push_back(std::stoi(name));
  }
  return children;
}

}  // namespace pendra::bench
