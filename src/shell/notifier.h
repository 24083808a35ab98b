#pragma once
// The notification facility (libnotify). Notices are shown one after the other on a thread of the
// facility's own, so a slow notification service never holds up the caller; results are not reported.
// Titles and bodies are shown as shown_text gives them; a body is text, escaped for a server that reads
// bodies as markup.

#include <memory>
#include <string>

namespace pendra {

class Notifier {
 public:
  explicit Notifier(std::string app_name);
  void notify(std::string title, std::string body);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;  // shared with the thread, which outlives nothing it needs
};

}  // namespace pendra
