/*
 * Checks page requests against the permission grant by exact name lookup, and URLs against the URL
 * scope by whole-text "*" wildcard matching.
 */
#include "context/permissions.h"

#include <algorithm>

namespace pendra {

bool grant_allows(const PermissionGrant& grant, std::string_view window_label, std::string_view operation) {
  auto listed = [](const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // Both the window label and the operation must appear exactly, with case counting; an empty list
  // refuses every request.
  return listed(grant.windows, window_label) && listed(grant.operations, operation);
}

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  // An empty allow list puts no URL in scope.
  return std::any_of(scope.allow.begin(), scope.allow.end(),
                     [&](const std::string& pattern) { return wildcard_match(pattern, url); });
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, that star absorbs one more text character and matching
      // restarts right after it. Example: pattern "a*c" and text "abc" match, with the star taking
      // "b" after one such retry.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pendra
