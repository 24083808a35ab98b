#include "platform/main_loop.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace pendra {
namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id.load();
}

void run_on_main(std::function<void()> task) {
  // An idle source of the default context, never g_main_context_invoke, which runs the task at once on the
  // thread that owns the context, or when no loop runs yet.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

}  // namespace pendra
