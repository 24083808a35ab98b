/*
 * Hands an address to the desktop's default handler for its scheme through GIO. on_result is told
 * at once when the address is not a valid URI, and otherwise when the asynchronous launch
 * finishes. Until then the callback lives on the heap, and the completion lambda deletes it
 * through a unique_ptr.
 */
#include "shell/url_opener.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace pendra {
namespace {

std::string take_message(GError* error) {
  std::string message = error->message;
  g_error_free(error);
  return message;
}

}  // namespace

void open_url(std::string_view url, std::function<void(Status)> on_result) {
  const std::string address(url);
  GError* error = nullptr;
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, &error)) {
    on_result(fail(take_message(error)));
    return;
  }
  auto* pending = new std::function<void(Status)>(std::move(on_result));
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> finish(static_cast<std::function<void(Status)>*>(data));
        GError* launch_error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &launch_error)) {
          (*finish)(done());
        } else {
          (*finish)(fail(take_message(launch_error)));
        }
      },
      pending);
}

}  // namespace pendra
