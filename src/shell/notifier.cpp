#include "shell/notifier.h"

#include <libnotify/notify.h>

#include <mutex>
#include <thread>
#include <utility>

#include "core/blocking_queue.h"
#include "core/shown_text.h"

namespace pendra {
namespace {

// Whether the notification server reads a body as markup (it lists the capability "body-markup" of the
// freedesktop notification protocol): most do, and there a server's `<a>`, `<img>` or a bare `&` would be
// taken as markup.
bool server_reads_markup() {
  GList* capabilities = notify_get_server_caps();
  bool markup = false;
  for (GList* item = capabilities; item != nullptr; item = item->next) {
    if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(capabilities, g_free);
  return markup;
}

// The body as text: escaped where the server would read markup, as it is elsewhere.
std::string body_as_text(const std::string& body, bool markup) {
  if (!markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string text(escaped);
  g_free(escaped);
  return text;
}

}  // namespace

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
      // Asked once, on this thread, so that no caller waits for the server's answer.
      const bool markup = server_reads_markup();
      for (;;) {
        auto [title_text, body_text] = queue->notices.pop();
        const std::string shown_body = body_as_text(body_text, markup);
        NotifyNotification* notice = notify_notification_new(title_text.c_str(), shown_body.c_str(), nullptr);
        notify_notification_show(notice, nullptr);
        g_object_unref(notice);
      }
    }).detach();
  });
  // Bounded, so that no notice can exceed what the session bus carries in one message (it drops the
  // connection of a client that sends more, and every later notice and keyring call with it); escaped
  // for markup, a body grows six times at most.
  queue_->notices.push({shown_text(title), shown_text(body)});
}

}  // namespace pendra
