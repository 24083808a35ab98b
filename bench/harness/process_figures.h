#pragma once
// What /proc tells about a process: its threads' context switches and CPU time, its memory, its children.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace pendra::bench {

struct ThreadFigures {
  std::string name;
  long long context_switches = 0;  // voluntary and involuntary
  double cpu_seconds = 0;          // user and system
};

// Every thread of the process now, by thread id.
std::map<pid_t, ThreadFigures> thread_figures(pid_t pid);

// User and system CPU time of the whole process, threads that have ended included.
double cpu_seconds_of(pid_t pid);

struct Memory {
  double resident_mb = 0;
  double proportional_mb = 0;
};
// Rss and Pss of the whole process (smaps_rollup).
Memory memory_of(pid_t pid);

// The children of the process whose name starts with the prefix.
std::vector<pid_t> children_named(pid_t parent, const std::string& prefix);

}  // namespace pendra::bench
