#pragma once
// Synthetic copy and paste keystrokes sent to the window that has the focus.

#include "core/result.h"

namespace pendra {

enum class Keystroke { copy, paste };

class KeystrokeSender {
 public:
  virtual ~KeystrokeSender() = default;
  // Success, or the keystroke error text (which may be empty).
  virtual Status send(Keystroke keystroke) = 0;
};

}  // namespace pendra
