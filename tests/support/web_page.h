#pragma once
// Driving a page in a real WebKitGTK web view from a test on the main thread: the main loop runs
// until what the test waits for has happened.

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pendra::test {

// Runs body as an async function in the view's page: {"value": what it returned} or {"error": what
// it threw, as text}; {"script_error": ...} when the script could not run.
nlohmann::json run_in_page(WebKitWebView* view, const std::string& body);

}  // namespace pendra::test
