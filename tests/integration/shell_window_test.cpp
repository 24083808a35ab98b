// The window shell with the real WebKitGTK window under Xvfb: one settings window, loaded once,
// serves every case.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/app_handle.h"
#include "platform/main_loop.h"
#include "shell/gtk_shell.h"
#include "shell/shell_window.h"
#include "support/scratch.h"
#include "support/waiting.h"
#include "support/web_page.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::pump_until;

// "slow" waits, off the main thread, until the test lets it go; it answers where it ran.
std::promise<void> slow_may_answer;

// Returning nullopt for an unknown name leaves the answer to the shell, which produces its
// not-found error.
CommandAnswer test_commands(const AppHandle&, std::string_view name, const json& arguments) {
  // Echo answers the "value" argument, or null when it is absent.
  if (name == "echo") return Result<json>(arguments.value("value", json()));
  if (name == "fail") return Result<json>(fail("boom"));
  if (name == "slow") {
    // The shared future is made on the first "slow" call from the file's promise and kept for
    // later calls. The wait is bounded by test::patience, so an unreleased call answers an error
    // instead of hanging the suite.
    static std::shared_future<void> released = slow_may_answer.get_future().share();
    if (released.wait_for(test::patience) != std::future_status::ready) return Result<json>(fail("never released"));
    // Reports the thread it ran on. The queue test expects "worker" because test_queues puts this
    // command on a queue.
    return Result<json>(json(on_main_thread() ? "main thread" : "worker"));
  }
  return std::nullopt;
}

// Only "slow" is given a queue, named "slow work". Every other name gets none.
std::optional<std::string_view> test_queues(std::string_view name) {
  if (name == "slow") return "slow work";
  return std::nullopt;
}

// window_visible starts true, so the hidden check passes only if the setup hook actually ran and
// recorded false.
struct SetupSeen {
  int runs = 0;
  bool window_existed = false;
  bool window_visible = true;
};

class ShellWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No desktop handlers to open addresses with: nothing outside the test starts.
    environment = std::make_unique<test::ScopedEnv>();
    // The temporary directory is held until teardown, so XDG_DATA_DIRS names an existing empty
    // directory for the whole suite.
    empty_data_dir = std::make_unique<test::TempDir>();
    environment->set("XDG_DATA_DIRS", empty_data_dir->path().string());

    ShellBuilder builder;
    // The URL opener is enabled so that shell:url.open exists and can be refused by its scope
    // instead of being unknown.
    builder.with_notifications()
        .with_url_opener()
        .on_command(test_commands, test_queues)
        .on_setup([](const AppHandle& app) {
          ++setup_seen.runs;
          // main_window hands back the shell's window type, and the cast gives access to the
          // GtkWindow.
          auto window = std::static_pointer_cast<GtkShellWindow>(main_window(app));
          setup_seen.window_existed = window != nullptr;
          // Visibility is read inside the hook: the window must already exist there but not yet be
          // shown.
          setup_seen.window_visible = window && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()));
          return done();
        });
    auto built = builder.build(build_context().value(), desktop);
    ASSERT_TRUE(built.ok()) << built.error();
    shell = std::move(built).value();
    auto launched = shell->launch();
    ASSERT_TRUE(launched.ok()) << launched.error();
    window = shell->find_window("main");
    ASSERT_TRUE(window);
    // The load cannot finish before the loop runs, so nothing is missed.
    static bool loaded = false;
    g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                       if (event == WEBKIT_LOAD_FINISHED) loaded = true;
                     }),
                     nullptr);
    // pump_until runs the main loop until the page reports that it finished loading.
    ASSERT_TRUE(pump_until([] { return loaded; }));
  }

  // Teardown runs in reverse order of setup: the window before its shell, and the environment
  // restored before its directory is removed.
  static void TearDownTestSuite() {
    window.reset();
    shell.reset();
    environment.reset();
    empty_data_dir.reset();
  }

  // Runs the body as an async function in the page and returns its value, or the text it threw.
  static json page(const std::string& body) { return test::run_in_page(window->web_view(), body); }

  static json invoke(const std::string& name, const json& arguments) {
    // json(name).dump() yields a quoted, escaped string literal and arguments.dump() a JSON
    // literal, both valid JavaScript source, so any name or argument is passed without manual
    // quoting.
    return page("return await window.__PENDRA__.invoke(" + json(name).dump() + ", " + arguments.dump() + ");");
  }

  // These build the two shapes an invoke answer takes: {"value": …} on success and {"error": text}
  // on failure.
  static json value(json value) { return json{{"value", std::move(value)}}; }
  static json error(const std::string& text) { return json{{"error", text}}; }

  static std::pair<int, int> window_size() {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window->gtk_window(), &width, &height);
    return {width, height};
  }

  static inline Desktop desktop;
  static inline SetupSeen setup_seen;
  static inline std::unique_ptr<test::ScopedEnv> environment;
  static inline std::unique_ptr<test::TempDir> empty_data_dir;
  static inline std::unique_ptr<GtkShell> shell;
  static inline std::shared_ptr<GtkShellWindow> window;
};

TEST_F(ShellWindowTest, CreatesTheWindowHiddenBeforeTheSetupHookRunsOnce) {
  // Setup ran exactly once for the whole suite even though every test shares the shell.
  EXPECT_EQ(setup_seen.runs, 1);
  EXPECT_TRUE(setup_seen.window_existed);
  EXPECT_FALSE(setup_seen.window_visible);
  EXPECT_STREQ(gtk_window_get_title(window->gtk_window()), "Pendra Settings");
  // An unknown label gives null rather than some other window.
  EXPECT_EQ(shell->window("elsewhere"), nullptr);
}

TEST_F(ShellWindowTest, LoadsTheEmbeddedPageFromItsOwnScheme) {
  // React renders a moment after the document has loaded: the loading view, then (these commands hold no
  // settings) the view with its error toast beside it, so any content at all is the sign.
  ASSERT_TRUE(
      pump_until([] { return page("return document.getElementById('root').childElementCount;")["value"] > 0; }));
  const json got = page(R"(
    return {
      href: location.href,
      title: document.title,
      script: document.querySelector("script[type=module]").src,
      stylesheet: document.querySelector("link[rel=stylesheet]").href,
      styled: getComputedStyle(document.body).marginTop,
      bridge: typeof window.__PENDRA__.invoke,
    };)")["value"];
  // The page, its script and its stylesheet are all served from the pendra scheme on localhost,
  // with the assets under hashed index- names.
  EXPECT_EQ(got["href"], "pendra://localhost/index.html");
  EXPECT_EQ(got["title"], "Pendra - AI Rewriter");
  EXPECT_TRUE(got["script"].get<std::string>().starts_with("pendra://localhost/assets/index-")) << got;
  EXPECT_TRUE(got["stylesheet"].get<std::string>().starts_with("pendra://localhost/assets/index-")) << got;
  EXPECT_EQ(got["styled"], "0px");  // the stylesheet applies (a body's own margin is 8px)
  EXPECT_EQ(got["bridge"], "function");
}

TEST_F(ShellWindowTest, CommandsAnswerOnceWithAValueOrAnError) {
  // The payload mixes non-ASCII letters, U+2028, an integer, a float, null and a boolean, so the
  // bridge must carry all of them unchanged both ways.
  const json payload = {{"text", "Grüße \u2028"}, {"list", {1, 2.5, nullptr, true}}};
  EXPECT_EQ(invoke("echo", {{"value", payload}}), value(payload));
  EXPECT_EQ(invoke("fail", json::object()), error("boom"));
}

TEST_F(ShellWindowTest, ACommandOnAQueueAnswersWhenDoneWhileTheOthersAnswerMeanwhile) {
  // The promise is not awaited, so the page keeps running while "slow" sits on its queue.
  page(R"(window.slow = "waiting";
    window.__PENDRA__.invoke("slow", {}).then((where) => window.slow = where);)");
  EXPECT_EQ(invoke("echo", {{"value", 1}}), value(1));
  // The echo has already answered while "slow" is still waiting, so a queued command does not hold
  // back the others.
  EXPECT_EQ(page("return window.slow;"), value("waiting"));
  // Releasing the promise lets the blocked worker return its answer.
  slow_may_answer.set_value();
  ASSERT_TRUE(pump_until([] { return page("return window.slow;") != value("waiting"); }));
  // "worker" shows the queued command ran off the main thread.
  EXPECT_EQ(page("return window.slow;"), value("worker"));
}

TEST_F(ShellWindowTest, UnknownCommandsAndIllTypedArgumentsGetTheShellsErrors) {
  // The expected texts come from the shell's own error helpers, so these checks follow their exact
  // wording.
  EXPECT_EQ(invoke("no_such_command", json::object()), error(command_not_found_error("no_such_command")));
  // Arguments that are not an object are refused before the handler runs, with the error naming
  // "args".
  EXPECT_EQ(invoke("echo", 5), error(command_argument_error("echo", "args", "invalid type: expected an object")));
  EXPECT_EQ(invoke("shell:event.listen", {{"event", 5}, {"id", 1}}),
            error(command_argument_error("shell:event.listen", "event", "invalid type: expected a string")));
  EXPECT_EQ(invoke("shell:event.listen", {{"event", "x"}}),
            error(command_argument_error("shell:event.listen", "id", "missing required key id")));
}

TEST_F(ShellWindowTest, EventsReachTheirListenersWithThePayload) {
  page(R"(
    window.seen = [];
    window.stopPreview = await window.__PENDRA__.listen("preview-update", (event) => seen.push(event));
    await window.__PENDRA__.listen("processing_complete", (event) => seen.push(event));)");
  const json preview = {{"original", "teh text"}, {"rewritten", "the text"}};
  // Emitted from another thread, as the rewrite task does: posted to the main loop.
  std::thread([w = main_window(shell->handle()), preview] { w->emit("preview-update", preview); }).join();
  ASSERT_TRUE(pump_until([] { return page("return seen.length;")["value"] == 1; }));

  // Once stopPreview has run, the later "preview-update" must not be delivered. The count stops at
  // 2, and the list shows only the first preview and the completion.
  page("stopPreview();");
  window->emit("preview-update", {{"original", "late"}, {"rewritten", "late"}});
  window->emit("processing_complete", nullptr);
  ASSERT_TRUE(pump_until([] { return page("return seen.length;")["value"] == 2; }));
  const json seen = page("return seen.map((e) => [e.event, e.payload]);")["value"];
  EXPECT_EQ(seen,
            json::array({json::array({"preview-update", preview}), json::array({"processing_complete", nullptr})}));
}

TEST_F(ShellWindowTest, RefusesShellOperationsOutsideTheGrantAndAddressesOutsideTheScope) {
  const auto size_before = window_size();
  EXPECT_EQ(invoke("shell:window.set_size", {{"width", 300}, {"height", 200}}),
            error("shell:window.set_size is not allowed in window \"main\""));
  EXPECT_EQ(window_size(), size_before);
  // is_visible is granted and answers false because the window stays hidden until the last test
  // shows it.
  EXPECT_EQ(invoke("shell:window.is_visible", json::object()), value(false));  // a granted one answers

  // The file address is outside the URL scope, so it is refused without any handler being started.
  EXPECT_EQ(invoke("shell:url.open", {{"url", "file:///etc/passwd"}}),
            error("Opening file:///etc/passwd is not allowed by the URL scope"));
}

TEST_F(ShellWindowTest, RefusesToNavigateAwayFromTheApplicationsPages) {
  // The vector is static because the emission hook is a captureless lambda.
  static std::vector<std::string> decided;
  const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  // An emission hook sees every decide-policy emission on any web view. values[1] is the decision,
  // and returning TRUE keeps the hook installed until it is removed below.
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        decided.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return TRUE;
      },
      nullptr, nullptr);
  // Any address outside the pendra scheme serves here. Only the navigation decision is observed,
  // and the page must stay where it was.
  page(R"(location.href = "http://127.0.0.1:65500/outside";)");
  ASSERT_TRUE(pump_until([] { return !decided.empty(); }));
  g_signal_remove_emission_hook(signal, hook);

  // Exactly one decision was recorded, and it was for the outside address.
  EXPECT_EQ(decided, std::vector<std::string>{"http://127.0.0.1:65500/outside"});
  EXPECT_EQ(page("return location.href;"), value("pendra://localhost/index.html"));
  EXPECT_STREQ(webkit_web_view_get_uri(window->web_view()), "pendra://localhost/index.html");
}

TEST_F(ShellWindowTest, ShowsTheWindowCentredWith850By600ContentAndKeepsItOnACloseRequestHandled) {
  GtkWidget* widget = GTK_WIDGET(window->gtk_window());
  ASSERT_FALSE(gtk_widget_get_visible(widget));
  // show is called from another thread, as emit was, so it has to pass through the main loop.
  std::thread([w = main_window(shell->handle())] { w->show(); }).join();
  // Waits until the window is mapped and the web view has its 850-pixel width, because showing and
  // allocation finish asynchronously.
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(GTK_WIDGET(window->web_view())) == 850;
  }));
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(window->web_view())), 600);
  EXPECT_EQ(window_size(), std::make_pair(850, 600));
  GdkRectangle screen{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  // The window is centred in the primary monitor's work area. For example, a 1920x1080 area at 0,0
  // gives x = (1920 − 850) / 2 = 535 and y = (1080 − 600) / 2 = 240.
  EXPECT_EQ(x, screen.x + (screen.width - 850) / 2);
  EXPECT_EQ(y, screen.y + (screen.height - 600) / 2);

  int close_requests = 0;
  // The handler counts events and sets prevent_close only for close requests, which keeps the
  // window open.
  window->on_window_event([&close_requests](WindowEvent& event) {
    ++close_requests;
    event.prevent_close = event.kind == WindowEvent::Kind::close_requested;
  });
  // gtk_window_close asks to close the window as if the user had done it, which reaches the
  // handler as close_requested.
  gtk_window_close(window->gtk_window());
  ASSERT_TRUE(pump_until([&] { return close_requests == 1; }));
  // After the handled request, the window is still registered under "main" and is still visible.
  EXPECT_NE(shell->window("main"), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(widget));
}

}  // namespace
}  // namespace pendra
