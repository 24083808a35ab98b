#pragma once
// Watches the X server for a program's tray icon arriving in the tray: the tray host takes the icon's
// window in (XEmbed) by reparenting it from the root window into its own.

#include <sys/types.h>

#include <optional>

#include "harness/timed_program.h"

namespace pendra::bench {

class TrayDockWatch {
 public:
  // Starts watching; make it before the program starts, so that nothing is missed.
  TrayDockWatch();
  ~TrayDockWatch();
  TrayDockWatch(const TrayDockWatch&) = delete;
  TrayDockWatch& operator=(const TrayDockWatch&) = delete;

  // When a window of the process was taken into the tray; nullopt when none was within a generous bound.
  std::optional<Instant> wait_for_dock(pid_t pid);

 private:
  struct Connection;
  Connection* connection_;
};

}  // namespace pendra::bench
