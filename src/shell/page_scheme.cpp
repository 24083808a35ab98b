/*
 * Makes and recognises addresses on the application's own scheme, serves that scheme's page files
 * from a PageFileTable through WebKit, and rules where each navigation of the web view may go. The
 * request handler keeps a bare pointer to the table, so the table must outlive every request the
 * context serves.
 */
#include "shell/page_scheme.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace pendra {

std::string page_url(std::string_view file) {
  return std::string(PAGE_SCHEME) + "://localhost/" + std::string(file);
}

bool is_page_url(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon != PAGE_SCHEME.size()) return false;
  return std::equal(PAGE_SCHEME.begin(), PAGE_SCHEME.end(), uri.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

void register_page_scheme(WebKitWebContext* context, const PageFileTable& files) {
  auto serve = [](WebKitURISchemeRequest* request, gpointer table) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = static_cast<const PageFileTable*>(table)->serve(path ? path : "");
    if (!file) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The file's bytes move into a heap string, and the GBytes frees it through its free function
    // once the last reference to the body goes.
    auto* bytes = new std::string(std::move(file.value().bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    const std::string content_type(file.value().content_type);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(body)),
                                     content_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(body);
  };
  const std::string scheme(PAGE_SCHEME);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<PageFileTable*>(&files), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture, const UrlScope& scope) {
  // A new window is refused even for the application's own pages. A page-scheme address is never
  // sent outside, gesture or not.
  if (!new_window && is_page_url(uri)) return NavigationVerdict::allow;
  if (user_gesture && !is_page_url(uri) && url_in_scope(scope, uri)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

}  // namespace pendra
