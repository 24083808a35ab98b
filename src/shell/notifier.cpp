#include "shell/notifier.h"

#include <libnotify/notify.h>

#include <mutex>
#include <thread>
#include <utility>

#include "core/blocking_queue.h"
#include "core/shown_text.h"

namespace pendra {

struct Notifier::Queue {
  std::string app_name;
  std::once_flag started;
  BlockingQueue<std::pair<std::string, std::string>> notices;
};

Notifier::Notifier(std::string app_name) : queue_(std::make_shared<Queue>()) {
  queue_->app_name = std::move(app_name);
}

void Notifier::notify(std::string title, std::string body) {
  std::call_once(queue_->started, [queue = queue_] {
    std::thread([queue] {
      notify_init(queue->app_name.c_str());
      for (;;) {
        auto [title_text, body_text] = queue->notices.pop();
        NotifyNotification* notice = notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr);
        notify_notification_show(notice, nullptr);
        g_object_unref(notice);
      }
    }).detach();
  });
  // Bounded, so that no notice can exceed what the session bus carries in one message (it drops the
  // connection of a client that sends more, and every later notice and keyring call with it).
  queue_->notices.push({shown_text(title), shown_text(body)});
}

}  // namespace pendra
