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
  // A read, and then the program's own hold of the clipboard with a marker in place of what it held, which
  // a clipboard may do in one go. The marker offers other programs no text (a clipboard manager records
  // none), while this program's reads give the marker's text for as long as the hold lasts. It only stands
  // in for the text it replaced: should the program end while it is still there, that text comes back.
  virtual Swapped swap_in_marker(std::string_view marker) { return {read_text(), write_text(marker)}; }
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

// Where writing a text to the clipboard stopped.
struct ClipboardWriteError {
  bool opened;       // false: the clipboard did not open; true: it refused the text
  std::string text;  // the facility's error text
};

// Opens the clipboard anew and writes one text; the session is released before it returns.
inline Result<Done, ClipboardWriteError> write_to_clipboard(Clipboard& clipboard, std::string_view text) {
  auto session = clipboard.open();
  if (!session) return fail_with(ClipboardWriteError{false, session.error()});
  if (auto written = session.value()->write_text(text); !written) {
    return fail_with(ClipboardWriteError{true, written.error()});
  }
  return Done{};
}

}  // namespace pendra
