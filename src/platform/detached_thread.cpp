/*
 * Starts fire-and-forget threads and turns a failure to create one into a failed Status.
 */
#include "platform/detached_thread.h"

#include <system_error>
#include <thread>

namespace pendra {

Status start_detached_thread(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return done();
}

}  // namespace pendra
