/*
 * Records which thread is the main one and sends work to it. run_on_main calls the task directly
 * when already on that thread. From any other thread it moves the task to the heap, hands it to a
 * one-shot idle source that runs it once, and the source's destroy callback deletes it.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace pendra {
namespace {

std::atomic<std::thread::id> main_thread_id;

}  // namespace

void mark_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id.load();
}

void run_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  auto* posted = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pendra
