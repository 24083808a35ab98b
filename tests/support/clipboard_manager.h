#pragma once
// A small clipboard manager as desktops run one: it owns CLIPBOARD_MANAGER, and when a program on its way
// out asks it to SAVE_TARGETS, it reads that program's CLIPBOARD text, takes the CLIPBOARD itself and
// serves the text from then on. On a display connection and thread of its own.

#include <atomic>
#include <thread>

struct _XDisplay;

namespace pendra::test {

class ClipboardManager {
 public:
  ClipboardManager();
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // How many SAVE_TARGETS requests it has answered.
  int saves() const { return saves_.load(); }

 private:
  void serve();

  _XDisplay* display_;
  unsigned long window_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<int> saves_{0};
  std::thread thread_;
};

}  // namespace pendra::test
