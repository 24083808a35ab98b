/*
 * Tests the access rules built into the application context for the settings page. It covers which
 * shell operations the grant allows and for which window, and which URLs the scope lets the
 * desktop open. It also covers the wildcard matcher, the navigation verdict for each kind of
 * address and the page scheme's own addresses. One context serves every test, and build_context
 * must succeed because value() is taken at once.
 */
#include <gtest/gtest.h>

#include "context/app_context.h"
#include "shell/page_scheme.h"

namespace pendra {
namespace {

const AppContext& context() {
  // The function-local static builds the context on first use only, so the tests share it.
  static const AppContext built = build_context().value();
  return built;
}

TEST(PermissionGrant, ListsThePagesShellOperationsForTheSettingsWindowAlone) {
  const auto& grant = context().grant;
  for (const char* operation : {"event.listen", "event.unlisten", "event.emit", "event.emit_to", "window.hide",
                                "window.show", "window.set_focus", "window.start_dragging", "window.toggle_maximize",
                                "window.inner_size", "notification.notify", "url.open", "app.version"}) {
    // Each listed operation must be allowed for the "main" window and refused for a window with
    // any other label.
    EXPECT_TRUE(grant_allows(grant, "main", operation)) << operation;
    EXPECT_FALSE(grant_allows(grant, "other", operation)) << operation;
  }
  // Nothing that resizes, moves, closes, restyles or creates windows.
  for (const char* operation : {"window.set_size", "window.set_position", "window.close", "window.set_title",
                                "window.create", "window.set_decorations", "webview.create", ""}) {
    // The empty operation name is refused as well.
    EXPECT_FALSE(grant_allows(grant, "main", operation)) << operation;
  }
}

TEST(UrlScope, OpensWebMailAndTelephoneAddressesOnly) {
  const auto& scope = context().url_scope;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com/page?q=1", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+49301234567", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"pendra://localhost/index.html", false},
      {"https:example.com", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_in_scope(scope, url), allowed) << url;
}

TEST(WildcardMatch, MatchesAnyRunForEachStar) {
  // Each "*" matches any run, the empty one included, so "*" matches the empty text and "**" a
  // single character, while an empty pattern does not match "a".
  EXPECT_TRUE(wildcard_match("*", ""));
  EXPECT_TRUE(wildcard_match("a*c", "abbbc"));
  EXPECT_TRUE(wildcard_match("a*b*c", "axxbyybc"));
  EXPECT_TRUE(wildcard_match("**", "x"));
  EXPECT_FALSE(wildcard_match("a*c", "abcd"));
  EXPECT_FALSE(wildcard_match("abc", "ab"));
  EXPECT_FALSE(wildcard_match("", "a"));
}

TEST(Navigation, StaysOnThePageSchemeAndHandsUserLinksInScopeToTheDesktop) {
  const auto& scope = context().url_scope;
  struct Case {
    std::string uri;
    bool new_window;
    bool user_gesture;
    NavigationVerdict verdict;
  };
  // The page scheme is allowed in any letter case but never as a new window; an outside address
  // admitted by the scope goes to the desktop only with a user gesture, new window or not, and
  // every other scheme is refused.
  const std::vector<Case> cases = {
      {"pendra://localhost/index.html", false, false, NavigationVerdict::allow},
      {"PENDRA://localhost/", false, true, NavigationVerdict::allow},
      {"pendra://localhost/index.html", true, true, NavigationVerdict::refuse},  // no windows of its own
      {"https://example.com/", false, true, NavigationVerdict::open_outside},
      {"https://example.com/", true, true, NavigationVerdict::open_outside},
      {"mailto:someone@example.com", false, true, NavigationVerdict::open_outside},
      {"https://example.com/", false, false, NavigationVerdict::refuse},  // a script's own redirect
      {"https://example.com/", true, false, NavigationVerdict::refuse},
      {"file:///etc/passwd", false, true, NavigationVerdict::refuse},
      {"about:blank", false, false, NavigationVerdict::refuse},
      {"data:text/html,<p>hi</p>", false, true, NavigationVerdict::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.user_gesture, scope), c.verdict) << c.uri;
  }
}

TEST(PageScheme, NamesTheApplicationsOwnAddresses) {
  EXPECT_EQ(page_url("index.html"), "pendra://localhost/index.html");
  // is_page_url goes by the scheme alone, in any letter case, so "Pendra:x" counts while
  // "pendrax", a host named pendra and a bare "pendra" do not.
  EXPECT_TRUE(is_page_url("pendra://localhost/"));
  EXPECT_TRUE(is_page_url("Pendra:x"));
  EXPECT_FALSE(is_page_url("pendrax://localhost/"));
  EXPECT_FALSE(is_page_url("https://pendra/"));
  EXPECT_FALSE(is_page_url("pendra"));
}

}  // namespace
}  // namespace pendra
