/*
 * Chooses the accessibility check by the DISPLAY variable. A non-empty value selects the X11
 * check, and anything else selects the macOS one, which runs `open` through the given process
 * runner.
 */
#include "platform/accessibility.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace pendra {
namespace {

class X11Accessibility final : public Accessibility {
 public:
  bool is_trusted() override {
    // Each call opens and closes its own display connection, so no connection is kept between
    // checks; no display means not trusted.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    const bool present = XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
    XCloseDisplay(display);
    return present;
  }
  void open_settings() override {}
};

class MacAccessibility final : public Accessibility {
 public:
  explicit MacAccessibility(ProcessRunner& processes) : processes_(processes) {}
  // No trust query exists off macOS; a false answer makes the page show how to grant it.
  bool is_trusted() override { return false; }
  // The spawn's result is dropped, so a failure to open the settings goes unreported.
  void open_settings() override {
    (void)processes_.spawn_detached("open",
                                    {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
  }

 private:
  ProcessRunner& processes_;
};

}  // namespace

std::unique_ptr<Accessibility> make_desktop_accessibility(ProcessRunner& processes) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return std::make_unique<X11Accessibility>();
  return std::make_unique<MacAccessibility>(processes);
}

}  // namespace pendra
