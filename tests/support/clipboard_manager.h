#pragma once
// A small clipboard manager as desktops run one: it owns CLIPBOARD_MANAGER, and when a program on its way
// out asks it to SAVE_TARGETS, it reads that program's CLIPBOARD text, takes the CLIPBOARD itself and
// serves the text from then on. With a history, it also reads the CLIPBOARD as text after every change of
// its owner and records each text it gets, as the managers with a history do. On a display connection and
// thread of its own.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/x_client_thread.h"

namespace pendra::test {

class ClipboardManager {
 public:
  enum class History { none, recorded };
  explicit ClipboardManager(History history = History::none);
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // How many SAVE_TARGETS requests it has answered.
  int saves() const { return saves_.load(); }
  // The texts recorded so far, oldest first; one for each owner change whose owner offered a text.
  std::vector<std::string> history() const;

 private:
  void serve();
  void record(std::string text);

  const History keeps_;
  unsigned long window_ = 0;
  int fixes_event_base_ = 0;
  std::atomic<int> saves_{0};
  mutable std::mutex history_mutex_;
  std::vector<std::string> history_;  // under history_mutex_
  XClientThread x_;
};

}  // namespace pendra::test
