#pragma once
// The permission grant (which window-shell operations the page may call, in which windows) and the
// URL scope (which addresses the page may have opened).

#include <string>
#include <string_view>
#include <vector>

namespace pendra {

struct PermissionGrant {
  std::vector<std::string> windows;     // labels of the windows the grant applies to
  std::vector<std::string> operations;  // names of the granted shell operations
};

struct UrlScope {
  std::vector<std::string> allow;  // patterns where "*" stands for any run of characters
};

bool grant_allows(const PermissionGrant& grant, std::string_view window_label, std::string_view operation);
bool url_in_scope(const UrlScope& scope, std::string_view url);
// Whole-text match of a pattern whose only special character is "*".
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace pendra
