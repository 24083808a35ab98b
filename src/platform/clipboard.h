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
  // The plain text (UTF-8) on the clipboard, whole, NUL bytes and all; fails when no owner offers text.
  virtual Result<std::string> read_text() = 0;
  // The same, of an owner that has just taken the clipboard by a copy: a large text may take longer than a
  // read's usual limit, so the read goes on while the transfer keeps moving (a stalled one still ends).
  virtual Result<std::string> read_copied_text() { return read_text(); }
  // Replaces the clipboard's content with one text.
  virtual Status write_text(std::string_view text) = 0;

  struct Swapped {
    Result<std::string> previous;  // as read_text gives it
    Status written;                // as write_text gives it
  };
  // A read and then a write, which a clipboard may do in one go. The text swapped in only stands in for the
  // one it replaced: should the program end while it is still there, the replaced text comes back.
  virtual Swapped swap_text(std::string_view text) { return {read_text(), write_text(text)}; }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<std::unique_ptr<ClipboardSession>> open() = 0;
  // On the way out, on the main thread once its loop has ended: a stand-in text gives way to the text it
  // replaced, other threads' requests are refused from now on, and what the program owns is handed to the
  // desktop's clipboard manager, where one runs, for a bounded time (none running: no wait).
  virtual void keep_after_exit() {}
};

}  // namespace pendra
