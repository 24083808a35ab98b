#pragma once
// The desktop clipboard. Each use opens it anew, does one read, one write or one swap, and releases it.

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pendra {

class ClipboardSession {
 public:
  virtual ~ClipboardSession() = default;
  // The plain text (UTF-8) on the clipboard; fails when no owner offers text.
  virtual Result<std::string> read_text() = 0;
  // Replaces the clipboard's content with one text.
  virtual Status write_text(std::string_view text) = 0;

  struct Swapped {
    Result<std::string> previous;  // as read_text gives it
    Status written;                // as write_text gives it
  };
  // A read and then a write, which a clipboard may do in one go.
  virtual Swapped swap_text(std::string_view text) { return {read_text(), write_text(text)}; }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<std::unique_ptr<ClipboardSession>> open() = 0;
};

}  // namespace pendra
