#pragma once
// A process's memory as the kernel counts it (/proc/PID/status).

#include <sys/types.h>

#include <string_view>

namespace pendra::test {

// The field of the status ("VmRSS": resident now, "VmHWM": the highest resident so far) in KiB; 0 when
// the process or the field is not there.
long status_kib(pid_t pid, std::string_view field);

}  // namespace pendra::test
