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

// What became of a keystroke meant for one window. Whenever it was not typed, nothing was.
enum class Delivery {
  typed,
  elsewhere,       // another window had the focus
  no_keys,         // no key is known to paste there
  selection_lost,  // the window's selection was taken since the copy: a paste would insert beside it
};

struct FocusedWindow {
  WindowId id = 0;
  bool terminal = false;        // a terminal emulator, or a program holding one, that gets no second copy
  bool held_selection = false;  // its client owned PRIMARY when its text was copied
};

class KeystrokeSender {
 public:
  virtual ~KeystrokeSender() = default;
  // Success, or the keystroke error text (which may be empty).
  virtual Status send(Keystroke keystroke) = 0;

  // The application window that has the focus now; none where that cannot be told.
  virtual std::optional<FocusedWindow> focused_window() { return std::nullopt; }
  // As send, but only while `window` has the X input focus, and only where its keys are known.
  virtual Result<Delivery> send_into(Keystroke keystroke, const FocusedWindow& window);
  // Gives `window` the focus back and waits, up to `limit`, until it has the X input focus itself (a window
  // manager may name it the active window before the focus gets there): false when it is gone or does not
  // take it in time.
  virtual bool return_focus(WindowId window, std::chrono::milliseconds limit);
};

// Where the focus cannot be told, the keystroke goes to whatever has it, as before.
inline Result<Delivery> KeystrokeSender::send_into(Keystroke keystroke, const FocusedWindow&) {
  Status sent = send(keystroke);
  if (!sent) return fail(sent.error());
  return Delivery::typed;
}

inline bool KeystrokeSender::return_focus(WindowId, std::chrono::milliseconds) {
  return false;
}

}  // namespace pendra
