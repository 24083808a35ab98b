// with-session: --no-keyring
// A Secret Service that takes calls and never answers them, as one stuck behind an unlock prompt does: while
// the settings page's key lookup hangs, the window's other commands answer, another client reads the
// clipboard Pendra owns, and a press with nothing selected leaves the user's clipboard as it was. The real
// shell, page, commands, clipboard, keystrokes and secret store, in this process.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "app/commands.h"
#include "app/text_capture.h"
#include "platform/desktop.h"
#include "shell/gtk_shell.h"
#include "shell/shell_window.h"
#include "support/child_process.h"
#include "support/fakes.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::eventually;
using test::run_command;

bool secret_service_on_bus() {
  return std::system(
             "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | "
             "grep -q 'boolean true'") == 0;
}

// The stand-in owning org.freedesktop.secrets; it logs each call it takes.
class HungSecretService {
 public:
  HungSecretService()
      : log_(std::string(std::getenv("PENDRA_TEST_SESSION_DIR")) + "/hung-secret-service.log"),
        process_(std::make_unique<test::ChildProcess>(PENDRA_TEST_SOURCE_DIR "/support/hung-secret-service",
                                                      std::vector<std::string>{log_})) {
    EXPECT_TRUE(eventually(secret_service_on_bus)) << "the stand-in did not take the name";
  }
  int calls_taken() const {
    std::ifstream in(log_);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  void stop() {
    process_.reset();
    EXPECT_TRUE(eventually([] { return !secret_service_on_bus(); }));
  }

 private:
  std::string log_;
  std::unique_ptr<test::ChildProcess> process_;
};

// Reads the CLIPBOARD as another program does; xclip gives up after a while, Pendra should not make it.
std::string clipboard_read_by_another_client() {
  std::string text;
  FILE* pipe = popen("timeout 10 xclip -selection clipboard -o 2>/dev/null", "r");
  for (char buffer[256]; pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr;) text += buffer;
  if (pipe != nullptr) pclose(pipe);
  return text;
}

// The program's own parts on the GTK thread: shell, settings window with its page, state and desktop.
class Program {
 public:
  explicit Program(test::GtkThread& gtk) : gtk_(gtk) {
    processes_ = make_process_runner();
    secrets_ = make_desktop_secret_store();
    gtk_.run([this] {
      AppConfig config = default_config();
      config.onboarding_completed = true;
      ShellBuilder builder;
      builder.states().manage(std::make_shared<AppState>(
          std::move(config), std::map<std::string, std::string>{{"openai", "sk-cached"}}, nullptr));
      builder.on_command(invoke_handler, command_queue);
      auto built = builder.build(build_context().value(), desktop_);
      ASSERT_TRUE(built.ok()) << built.error();
      shell_ = std::move(built).value();
      clipboard_ = make_desktop_clipboard();
      keystrokes_ = make_desktop_keystrokes(*processes_);
      desktop_ = Desktop{.clipboard = clipboard_.get(),
                         .keystrokes = keystrokes_.get(),
                         .secrets = secrets_.get(),
                         .processes = processes_.get(),
                         .clock = &real_clock()};
      auto launched = shell_->launch();
      ASSERT_TRUE(launched.ok()) << launched.error();
    });
  }
  ~Program() {
    gtk_.run([this] { shell_.reset(); });
  }

  const AppHandle& handle() const { return shell_->handle(); }

  // Runs the body as an async function in the page: its value, or {"error": text} when it threw.
  json page(const std::string& body) {
    auto outcome = std::make_shared<std::promise<json>>();
    auto answered = outcome->get_future();
    const std::string wrapped =
        "try { return {value: await (async () => {" + body + "})()}; } catch (e) { return {error: String(e)}; }";
    gtk_.run([&] {
      webkit_web_view_call_async_javascript_function(
          shell_->find_window("main")->web_view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<json>>> promise(
                static_cast<std::shared_ptr<std::promise<json>>*>(data));
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            char* text = value ? jsc_value_to_json(value, 0) : nullptr;
            (*promise)->set_value(json::parse(text ? text : R"({"error": "no result"})"));
            g_free(text);
            if (value) g_object_unref(value);
          },
          new std::shared_ptr<std::promise<json>>(outcome));
    });
    if (answered.wait_for(30s) != std::future_status::ready) return json{{"error", "the page did not answer"}};
    return answered.get();
  }

  json invoke(const std::string& name, const json& arguments) {
    return page("return await window.__PENDRA__.invoke(" + json(name).dump() + ", " + arguments.dump() + ");");
  }

  // Still waiting for the key lookup of its load.
  bool page_loading() { return page("return document.querySelector('.app-loading') !== null;")["value"] == true; }

  void own_clipboard(const std::string& text) {
    auto session = clipboard_->open();
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.value()->write_text(text).ok());
  }

 private:
  test::GtkThread& gtk_;
  std::unique_ptr<ProcessRunner> processes_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<KeystrokeSender> keystrokes_;
  Desktop desktop_;
  std::unique_ptr<GtkShell> shell_;
};

TEST(HungSecretService, TheWindowTheClipboardAndAPressGoOnWhileTheKeyLookupHangs) {
  HungSecretService service;  // there first, so the page's key lookup at load is the call that hangs
  test::GtkThread gtk;
  Program program(gtk);
  ASSERT_TRUE(eventually([&] { return service.calls_taken() > 0; })) << "the page's lookup never reached it";
  ASSERT_TRUE(program.page_loading());
  // A second lookup waits behind the first, so the hang outlasts what follows on a slow machine too.
  program.page(R"(window.secondLookup = "waiting";
    window.__PENDRA__.invoke("get_api_key", {provider: "google"}).then((key) => window.secondLookup = key);)");

  // The window's other commands answer meanwhile.
  const json config = program.invoke("get_config", json::object());
  EXPECT_EQ(config["value"]["provider"], "openai") << config;
  EXPECT_EQ(program.invoke("get_diagnostics", json::object())["value"]["configured_actions"], 5);

  // Another client gets the text Pendra holds on the clipboard.
  program.own_clipboard("held by pendra");
  EXPECT_EQ(clipboard_read_by_another_client(), "held by pendra");

  // A press with nothing selected: the user's clipboard text stays, and no rewrite starts.
  test::TextField field(gtk);
  field.select_all_of("");
  run_command("printf %s \"the user's text\" | xclip -selection clipboard -i >/dev/null 2>&1");
  ASSERT_TRUE(eventually([] { return clipboard_read_by_another_client() == "the user's text"; }));
  test::FakeRuntime runtime;
  handle_hotkey_event(program.handle(), {parse_hotkey("Option+P").value().id, HotkeyEvent::State::pressed}, runtime);
  EXPECT_EQ(runtime.pending(), 0u);
  EXPECT_EQ(clipboard_read_by_another_client(), "the user's text");
  EXPECT_EQ(program.page("return window.secondLookup;")["value"], "waiting") << "all of this during the hang";

  // Each lookup ends at its time limit: the page loads without a key, and the second lookup answers too.
  EXPECT_TRUE(eventually([&] { return !program.page_loading(); }));
  EXPECT_TRUE(eventually([&] { return program.page("return window.secondLookup;")["value"] == ""; }));

  // With the service gone, a press rewrites the selection with the cached key.
  service.stop();
  field.select_all_of("rewrite me");
  handle_hotkey_event(program.handle(), {parse_hotkey("Option+P").value().id, HotkeyEvent::State::pressed}, runtime);
  EXPECT_EQ(runtime.pending(), 1u);
}

}  // namespace
}  // namespace pendra
