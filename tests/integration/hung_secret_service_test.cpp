// with-session: --no-keyring
// A Secret Service that takes calls and never answers them, as one stuck behind an unlock prompt does: while
// the settings page's key lookup hangs, the window's other commands answer, another client reads the
// clipboard Pendra owns, and a press with nothing selected leaves the user's clipboard as it was. The real
// shell, page, commands, clipboard, keystrokes and secret store, in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/text_capture.h"
#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/fakes.h"
#include "support/in_process_program.h"
#include "support/provider_bases.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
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
  return test::command_output("timeout 10 xclip -selection clipboard -o 2>/dev/null");
}

TEST(HungSecretService, TheWindowTheClipboardAndAPressGoOnWhileTheKeyLookupHangs) {
  test::ProviderStub stub;
  test::ProvidersAt providers(stub.base_url());
  HungSecretService service;  // there first, so the page's key lookup at load is the call that hangs
  test::GtkThread gtk;
  test::InProcessProgram program(gtk);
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
  EXPECT_TRUE(eventually([&] { return program.page_loaded(); }));
  EXPECT_TRUE(eventually([&] { return program.page("return window.secondLookup;")["value"] == ""; }));

  // With the service gone, a press rewrites the selection with the cached key.
  service.stop();
  stub.push(test::StubReply::json(test::openai_reply("Rewritten with the cached key.").dump()));
  field.select_all_of("rewrite me");
  handle_hotkey_event(program.handle(), {parse_hotkey("Option+P").value().id, HotkeyEvent::State::pressed}, runtime);
  ASSERT_EQ(runtime.run_all(), 1u);
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].header("Authorization"), "Bearer sk-cached");
  EXPECT_NE(stub.requests()[0].body.find("rewrite me"), std::string::npos) << stub.requests()[0].body;
  EXPECT_TRUE(eventually([&] { return field.text() == "Rewritten with the cached key."; })) << field.text();
}

}  // namespace
}  // namespace pendra
