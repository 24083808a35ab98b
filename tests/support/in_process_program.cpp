/*
 * Starts the program's shell, shared state and desktop layers inside the test process and lets the
 * test act as the page through the main window's web view. The constructor builds and launches
 * everything on the GTK thread. page() runs script in that view from the GTK thread and blocks the
 * caller on a promise that the script's completion fills; invoke, page_loading and page_loaded all
 * build on it. The destructor drops the shell on the GTK thread again.
 */
#include "support/in_process_program.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <map>

#include "app/commands.h"
#include "shell/shell_window.h"
#include "support/test_http_client.h"

namespace pendra::test {

using namespace std::chrono_literals;
using nlohmann::json;

InProcessProgram::InProcessProgram(GtkThread& gtk) : gtk_(gtk) {
  processes_ = make_process_runner();
  secrets_ = make_desktop_secret_store();
  // Everything that touches GTK is made on the GTK thread. A failing ASSERT in here returns from
  // this lambda only, so the constructor still returns, with the failure recorded and the
  // remaining steps skipped.
  gtk_.run([this] {
    AppConfig config = default_config();
    config.onboarding_completed = true;
    ShellBuilder builder;
    builder.states().manage(std::make_shared<AppState>(
        std::move(config), std::map<std::string, std::string>{{"openai", "sk-cached"}}, test_http_client()));
    builder.on_command(invoke_handler, command_queue);
    auto built = builder.build(build_context().value(), desktop_);
    ASSERT_TRUE(built.ok()) << built.error();
    shell_ = std::move(built).value();
    clipboard_ = make_desktop_clipboard();
    primary_ = make_desktop_primary_selection();
    keystrokes_ = make_desktop_keystrokes(*processes_, *clipboard_, *primary_);
    desktop_ = Desktop{.clipboard = clipboard_.get(),
                       .keystrokes = keystrokes_.get(),
                       .secrets = secrets_.get(),
                       .processes = processes_.get(),
                       .clock = &real_clock()};
    auto launched = shell_->launch();
    ASSERT_TRUE(launched.ok()) << launched.error();
  });
}

InProcessProgram::~InProcessProgram() {
  // The shell is destroyed on the GTK thread, where it was built.
  gtk_.run([this] { shell_.reset(); });
}

json InProcessProgram::page(const std::string& body) {
  using Outcome = std::shared_ptr<std::promise<json>>;
  auto outcome = std::make_shared<std::promise<json>>();
  auto answered = outcome->get_future();
  // The body becomes an async function's body inside try/catch, so a throw comes back as {"error":
  // text} and a result as {"value": ...}; for example, "return 1 + 1;" answers {"value": 2}.
  const std::string wrapped =
      "try { return {value: await (async () => {" + body + "})()}; } catch (e) { return {error: String(e)}; }";
  gtk_.run([&] {
    webkit_web_view_call_async_javascript_function(
        shell_->find_window("main")->web_view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          // Takes back the heap copy of the shared promise handed in as user data. The shared
          // pointer keeps the promise alive even when page() has already timed out and returned.
          std::unique_ptr<Outcome> promise(static_cast<Outcome*>(data));
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // A failed call leaves value null and answers {"error": "no result"}.
          char* text = value ? jsc_value_to_json(value, 0) : nullptr;
          (*promise)->set_value(json::parse(text ? text : R"({"error": "no result"})"));
          g_free(text);
          if (value) g_object_unref(value);
        },
        new Outcome(outcome));
  });
  // Thirty seconds without the callback gives an error answer instead of blocking the test. A
  // callback that comes later still finds a live promise to fill.
  if (answered.wait_for(30s) != std::future_status::ready) return json{{"error", "the page did not answer"}};
  return answered.get();
}

json InProcessProgram::invoke(const std::string& name, const json& arguments) {
  // The name is dumped as a JSON string, so it arrives quoted and escaped as a script literal. For
  // example, invoke("save", {{"a", 1}}) runs: return await window.__PENDRA__.invoke("save",
  // {"a":1});
  return page("return await window.__PENDRA__.invoke(" + json(name).dump() + ", " + arguments.dump() + ");");
}

bool InProcessProgram::page_loading() {
  // An error answer has no "value" key. Indexing the returned object adds that key as null, which
  // is not true, so a failed call counts as false; page_loaded behaves the same way.
  return page("return document.querySelector('.app-loading') !== null;")["value"] == true;
}

bool InProcessProgram::page_loaded() {
  return page(
             "const root = document.getElementById('root');"
             "return root !== null && root.childElementCount > 0 && !document.querySelector('.app-loading');")
             ["value"] == true;
}

// A clipboard that fails to open or to take the text fails the test, and the ASSERT returns here
// before any later step.
void InProcessProgram::own_clipboard(const std::string& text) {
  auto session = clipboard_->open();
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.value()->write_text(text).ok());
}

}  // namespace pendra::test
