#pragma once
// The scheme on which the web view loads the application's own page files.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "context/page_files.h"
#include "context/permissions.h"

namespace pendra {

inline constexpr std::string_view PAGE_SCHEME = "pendra";

// "pendra://localhost/" followed by the file.
std::string page_url(std::string_view file);
// Whether the address is on the page scheme, that is, served by the application itself.
bool is_page_url(std::string_view uri);
// Serves the page files on the scheme to every web view of the context. The table outlives it.
void register_page_scheme(WebKitWebContext* context, const PageFileTable& files);

enum class NavigationVerdict { allow, open_outside, refuse };

// The web view stays on the page scheme and opens no windows of its own: a link the user follows
// to an address within the URL scope goes to the desktop's handler; anything else is refused.
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture, const UrlScope& scope);

}  // namespace pendra
