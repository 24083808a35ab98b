#pragma once
// Whether the program may send synthetic keystrokes, and the place where the user grants it.

#include <memory>

#include "platform/processes.h"

namespace pendra {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Asks, without prompting the user.
  virtual bool is_trusted() = 0;
  // Opens the system's accessibility settings where there are any; failures are ignored.
  virtual void open_settings() = 0;
};

// On X11: trusted when the display offers the XTest extension; there is no settings pane to open.
// Without X11, the macOS road: `open` of the Accessibility list of the privacy settings.
std::unique_ptr<Accessibility> make_desktop_accessibility(ProcessRunner& processes);

}  // namespace pendra
