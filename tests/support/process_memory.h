#pragma once
// A process's memory as the kernel counts it (/proc/PID/status).

#include <sys/types.h>

#include <string_view>

namespace pendra::test {

// The field of the status ("VmRSS": resident now, "VmHWM": the highest resident so far) in KiB; 0 when
// the process or the field is not there.
long status_kib(pid_t pid, std::string_view field);

// Sets the process's highest resident memory back to what it holds now and returns that (VmRSS, KiB), so
// that a later VmHWM above it is the memory of what came after.
long reset_peak_kib(pid_t pid);

}  // namespace pendra::test
