/*
 * Runs a task to its end on a pthread with a caller-chosen stack size, turning each pthread error
 * code into a failed Status with strerror's text.
 */
#include "platform/sized_thread.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>

namespace pendra {

Status run_on_sized_thread(std::size_t stack_bytes, std::function<void()> task) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return fail(fmt::format("cannot set up a thread: {}", std::strerror(error)));
  }
  // A size the system refuses skips the create, and its error is reported below.
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          (*static_cast<std::function<void()>*>(data))();
          return nullptr;
        },
        &task);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(fmt::format("cannot start a thread: {}", std::strerror(error)));
  // task lives on this frame, so the thread must be joined before returning.
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    return fail(fmt::format("cannot wait for a thread: {}", std::strerror(joined)));
  }
  return done();
}

}  // namespace pendra
