/*
 * Bounds a GLib main-context wait with a one-shot timer source that raises a flag, which the loop
 * checks after each iteration.
 */
#include "platform/glib_wait.h"

namespace pendra {
namespace {

gboolean set_flag(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool iterate_until(GMainContext* context, std::chrono::milliseconds limit, const std::function<bool()>& done) {
  bool timed_out = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(timer, set_flag, &timed_out, nullptr);
  g_source_attach(timer, context);
  while (!done() && !timed_out) g_main_context_iteration(context, TRUE);
  // The timer is removed before returning, because its callback holds a pointer to the local flag.
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

}  // namespace pendra
