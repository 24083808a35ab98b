#pragma once
// A bounded wait inside a GLib main context: its loop turns (serving its sources) until a condition holds.

#include <glib.h>

#include <chrono>
#include <functional>

namespace pendra {

// Iterates the context until `done` holds or the limit has passed; whether `done` holds. The caller must
// own the context (its thread default, or the default context on the main thread).
bool iterate_until(GMainContext* context, std::chrono::milliseconds limit, const std::function<bool()>& done);

}  // namespace pendra
