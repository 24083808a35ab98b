/*
 * Runs a script in a WebKitGTK view and waits for its result on the main thread. The script is
 * wrapped so that what it returns or throws becomes a JSON object. The finish callback stores the
 * converted result in a shared Outcome, and pump_until() turns the main loop until the callback
 * has set finished.
 */
#include "support/web_page.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/waiting.h"

namespace pendra::test {

nlohmann::json run_in_page(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool finished = false;
    nlohmann::json value;
  };
  // Shared with the callback, which may still come after a broken case has given up waiting.
  auto outcome = std::make_shared<Outcome>();
  // The body runs inside an async arrow function so it can use await and return; the outer object
  // keeps returned values apart from thrown ones.
  const std::string wrapped =
      "try { return {value: await (async () => {" + body + "})()}; } catch (error) { return {error: String(error)}; }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the heap-allocated shared_ptr passed as user data, so it is freed
        // whenever the callback runs.
        std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome& out = **held;
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_json(value, 0);
          out.value = nlohmann::json::parse(text ? text : "null");
          g_free(text);
          g_object_unref(value);
        } else {
          out.value = {{"script_error", error->message}};
          g_error_free(error);
        }
        out.finished = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  // When the wait times out, a failure is recorded but the function still returns, with a null
  // value.
  EXPECT_TRUE(pump_until([&] { return outcome->finished; }));
  return outcome->value;
}

}  // namespace pendra::test
