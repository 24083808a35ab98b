#pragma once
// Synthetic copy and paste keystrokes sent to the window that has the focus.

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/result.h"

namespace pendra {

enum class Keystroke { copy, paste };

// An application's top-level window, as the desktop names it.
using WindowId = std::uint64_t;

// What became of a keystroke meant for one window.
enum class Delivery { typed, elsewhere };  // elsewhere: another window had the focus, nothing was typed

struct FocusedWindow {
  WindowId id = 0;
  bool terminal = false;  // a terminal emulator, where a second copy keystroke could reach the job
};

class KeystrokeSender {
 public:
  virtual ~KeystrokeSender() = default;
  // Success, or the keystroke error text (which may be empty).
  virtual Status send(Keystroke keystroke) = 0;

  // The application window that has the focus now; none where that cannot be told.
  virtual std::optional<FocusedWindow> focused_window() { return std::nullopt; }
  // As send, but only while `window` has the focus.
  virtual Result<Delivery> send_into(Keystroke keystroke, WindowId window);
  // Gives `window` the focus back and waits, up to `limit`, until it has it: false when it is gone or
  // does not take it in time.
  virtual bool return_focus(WindowId window, std::chrono::milliseconds limit);
};

// Where the focus cannot be told, the keystroke goes to whatever has it, as before.
inline Result<Delivery> KeystrokeSender::send_into(Keystroke keystroke, WindowId) {
  Status sent = send(keystroke);
  if (!sent) return fail(sent.error());
  return Delivery::typed;
}

inline bool KeystrokeSender::return_focus(WindowId, std::chrono::milliseconds) {
  return false;
}

}  // namespace pendra
