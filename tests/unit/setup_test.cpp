// The setup hook and its handlers, over the fakes: outcomes, lines, notices, window steps, locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/setup.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/scratch.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Notice = std::pair<std::string, std::string>;

// The welcome text names Alt+P whatever hotkeys the actions hold.
const Notice WELCOME{"Pendra is Running",
                     "Select text and press Alt+P to polish it.\nClick the tray icon to configure."};
const Notice REGISTRAR_ERROR{"Pendra Error",
                             "Failed to initialize Global Hotkeys. The app may not function correctly."};
const Notice RUNTIME_ERROR{"Pendra Error", "Failed to initialize async runtime. Rewrites are unavailable."};

// These are the five default hotkeys in the order they register; "DEBUG: Registered" lines are
// compared against this exact sequence.
const std::vector<std::string> DEFAULT_HOTKEY_LINES = {"DEBUG: Registered Option+P", "DEBUG: Registered Option+F",
                                                       "DEBUG: Registered Option+G", "DEBUG: Registered Option+T",
                                                       "DEBUG: Registered Option+S"};

// The same string fills both of the first two fields.
Action action(std::string name, std::string hotkey) {
  return {name, name, std::move(hotkey), "prompt"};
}

// Keeps the captured order, so the result can be compared against an ordered list.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

class SetupHook : public ::testing::Test {
 protected:
  // Here start_thread queues the task instead of running it, so a test can run the notice thread
  // when it chooses. Setting fail_threads makes every call fail.
  SetupHook() {
    env.set("XDG_CONFIG_HOME", home.path().string());
    facilities.start_thread = [this](std::function<void()> task) {
      if (fail_threads) return Status(fail("no more threads"));
      threads.push_back(std::move(task));
      return done();
    };
  }

  // stdout is captured only while setup_app runs, and split into lines before the capture goes out
  // of scope.
  Status run_setup() {
    test::CapturedStdout out;
    Status result = setup_app(app.handle, facilities);
    lines = out.lines();
    return result;
  }
  // The notice thread is the first one the hook starts; run it here, on the test's thread.
  void run_notice_thread() {
    ASSERT_FALSE(threads.empty());
    threads.front()();
  }
  std::uint64_t registered_hotkeys() { return app.state().metrics.lock()->registered_hotkeys; }
  bool registrar_stored() { return *app.state().hotkey_manager.lock() != nullptr; }

  test::TempDir home;
  test::ScopedEnv env;
  test::TestApp app;
  // Declared after app, so the addresses of its fake hotkey and runtime factories exist when this
  // is built.
  SetupFacilities facilities{&app.hotkeys, &app.runtimes};
  std::vector<std::function<void()>> threads;
  bool fail_threads = false;
  std::vector<std::string> lines;
};

// With the default settings onboarding is not completed, so this is the new-user path.
TEST_F(SetupHook, FirstRunCreatesEverything) {
  ASSERT_TRUE(run_setup());

  EXPECT_EQ(lines.front(), "DEBUG: Loaded Tray Icon (Source: icon.ico): 256x256");
  EXPECT_THAT(lines, testing::Contains("DEBUG: New user detected. Showing onboarding window."));
  EXPECT_THAT(lines, testing::Contains("DEBUG: Initializing Hotkey Manager..."));
  EXPECT_EQ(lines_starting(lines, "DEBUG: Registered"), DEFAULT_HOTKEY_LINES);
  EXPECT_EQ(registered_hotkeys(), 5u);
  EXPECT_TRUE(registrar_stored());
  EXPECT_EQ(app.hotkeys.last_registrar->held.size(), 5u);
  EXPECT_NE(app.runtimes.last_runtime, nullptr);

  // The tray: its menu, its image, the window's icon.
  auto* menu = dynamic_cast<test::FakeMenu*>(app.shell.tray_menu.get());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->items[0].id, "show");
  EXPECT_EQ(menu->items[0].text, "Configure...");
  EXPECT_EQ(menu->items[1].id, "quit");
  EXPECT_EQ(menu->items[1].text, "Quit");
  EXPECT_TRUE(menu->items[0].enabled && menu->items[1].enabled);
  ASSERT_TRUE(app.shell.tray_image);
  EXPECT_EQ(app.shell.tray_image->width, 256u);
  // The tray image is 256 × 256 with four bytes per pixel, which gives 262144 bytes.
  EXPECT_EQ(app.shell.tray_image->pixels.size(), 256u * 256u * 4u);
  ASSERT_TRUE(app.shell.main->icon);
  EXPECT_EQ(app.shell.main->icon->pixels, app.shell.tray_image->pixels);

  // The window is shown, then focused, and keeps a close handler.
  EXPECT_TRUE(app.shell.main->visible());
  EXPECT_EQ(app.shell.main->handler_count(), 1u);
  auto log = app.log.entries();
  // "window.focus" must come immediately after "window.show", not just somewhere later.
  auto show = std::find(log.begin(), log.end(), "window.show");
  ASSERT_NE(show, log.end());
  EXPECT_EQ(*(show + 1), "window.focus");

  // Two threads: the notice, then the receiver; the welcome notice after one second.
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_THAT(app.shell.notices(), IsEmpty());
  run_notice_thread();
  EXPECT_THAT(app.shell.notices(), ElementsAre(WELCOME));
  EXPECT_THAT(app.clock.sleeps(), ElementsAre(1s));
}

// Once onboarding is completed, a window that was already visible ends hidden, and it still gets
// its one close handler.
TEST_F(SetupHook, LaterRunsKeepTheWindowHidden) {
  app.state().config.lock()->onboarding_completed = true;
  app.shell.main->show();
  ASSERT_TRUE(run_setup());
  EXPECT_FALSE(app.shell.main->visible());
  EXPECT_THAT(lines, Not(testing::Contains(HasSubstr("New user"))));
  EXPECT_EQ(app.shell.main->handler_count(), 1u);
  EXPECT_EQ(registered_hotkeys(), 5u);
}

// A failed registrar creation does not fail setup. Its notice is shown at once rather than from a
// thread; no runtime is created and no thread is started; the tray and window are still made.
TEST_F(SetupHook, RegistrarCreationFailureShowsOnlyItsNotice) {
  app.hotkeys.fail_create = "no X display";
  ASSERT_TRUE(run_setup());

  EXPECT_THAT(lines, testing::Contains(testing::AllOf(HasSubstr("DEBUG: "), HasSubstr("hotkey registrar"),
                                                      testing::EndsWith("no X display"))));
  EXPECT_THAT(lines_starting(lines, "DEBUG: Registered"), IsEmpty());
  EXPECT_THAT(app.shell.notices(), ElementsAre(REGISTRAR_ERROR));
  EXPECT_EQ(registered_hotkeys(), 0u);
  EXPECT_FALSE(registrar_stored());
  EXPECT_EQ(app.runtimes.last_runtime, nullptr);
  EXPECT_THAT(threads, IsEmpty());
  // The tray and the window were made all the same.
  EXPECT_TRUE(app.shell.tray_on_menu);
  EXPECT_EQ(app.shell.main->handler_count(), 1u);
}

// Hotkeys still register when the runtime fails. Its notice is shown at once, and the welcome
// follows once the notice thread runs; only the notice thread is started.
TEST_F(SetupHook, RuntimeCreationFailureShowsBothNotices) {
  app.runtimes.fail_create = "no threads left";
  ASSERT_TRUE(run_setup());

  EXPECT_THAT(lines, testing::Contains("DEBUG: Failed to initialize async runtime: no threads left"));
  EXPECT_EQ(registered_hotkeys(), 5u);
  EXPECT_TRUE(registrar_stored());
  ASSERT_EQ(threads.size(), 1u);  // the notice thread; no receiver
  EXPECT_THAT(app.shell.notices(), ElementsAre(RUNTIME_ERROR));
  run_notice_thread();
  EXPECT_THAT(app.shell.notices(), ElementsAre(RUNTIME_ERROR, WELCOME));
}

// "Option+Shift" has no key, "Option++P" has an empty piece and "Option+Space" an unknown key. All
// three are skipped with no "Failed" line, and only Ctrl+K counts, so the counter is 1.
TEST_F(SetupHook, UnparsableHotkeysAreSkippedSilently) {
  app.state().config.lock()->actions = {action("Only modifiers", "Option+Shift"), action("Empty piece", "Option++P"),
                                        action("Unknown key", "Option+Space"), action("Good", "Ctrl+K")};
  ASSERT_TRUE(run_setup());

  EXPECT_EQ(lines_starting(lines, "DEBUG: Registered"), std::vector<std::string>{"DEBUG: Registered Ctrl+K"});
  EXPECT_THAT(lines_starting(lines, "DEBUG: Failed"), IsEmpty());
  EXPECT_EQ(registered_hotkeys(), 1u);
  EXPECT_EQ(app.hotkeys.last_registrar->held.size(), 1u);
  // Every other action registered: the welcome notice, which names Alt+P whatever the actions hold.
  run_notice_thread();
  EXPECT_THAT(app.shell.notices(), ElementsAre(WELCOME));
}

// Five defaults plus one duplicate, minus two refusals, gives 4. The conflict notice lists the
// refused actions in order, writes Option as Alt while keeping the rest as typed ("Alt+p"), and
// comes after a two-second sleep instead of one.
TEST_F(SetupHook, RefusedHotkeysGoToTheConflictNotice) {
  // The second action on Option+P is refused by the registrar itself, Option+G by "another application".
  app.state().config.lock()->actions.push_back(action("Twice", "option+p"));
  app.hotkeys.refused = {parse_hotkey("Option+G").value().id};
  ASSERT_TRUE(run_setup());

  EXPECT_THAT(lines, testing::Contains("DEBUG: Failed to register hotkey Option+G: HotKey already registered"));
  EXPECT_THAT(lines, testing::Contains("DEBUG: Failed to register hotkey option+p: HotKey already registered"));
  EXPECT_EQ(registered_hotkeys(), 4u);
  EXPECT_THAT(app.shell.notices(), IsEmpty());
  run_notice_thread();
  EXPECT_THAT(app.shell.notices(),
              ElementsAre(Notice{"Pendra - Hotkey Conflicts Detected",
                                 "Some hotkeys are already in use by other apps:\n\nFix Grammar (Alt+G)\n"
                                 "Twice (Alt+p)\n\nPlease change them in Settings."}));
  EXPECT_THAT(app.clock.sleeps(), ElementsAre(2s));
}

// Without a main window, every window step is skipped: no onboarding line, no icon, no handler, no
// "window." log entries. Hotkeys and both threads are unaffected.
TEST_F(SetupHook, WithoutTheWindowTheWindowStepsAreSkipped) {
  auto window = app.shell.main;
  app.shell.main = nullptr;
  ASSERT_TRUE(run_setup());

  EXPECT_THAT(lines, Not(testing::Contains(HasSubstr("New user"))));
  EXPECT_FALSE(window->icon);
  EXPECT_EQ(window->handler_count(), 0u);
  EXPECT_THAT(app.log.entries(), Not(testing::Contains(testing::StartsWith("window."))));
  EXPECT_EQ(registered_hotkeys(), 5u);
  EXPECT_EQ(threads.size(), 2u);
}

// on_create runs while the registrar is being built. The locks are probed from a separate thread,
// so the probing thread never holds the settings lock itself.
TEST_F(SetupHook, MigratesTheModelUnderTheSettingsLock) {
  app.state().config.lock()->model = "gemini-2.5-flash";
  // Inside the lock (the registrar's creation): the file is migrated already, the settings lock is
  // held and the counters and registrar locks are free.
  std::optional<std::string> model_on_disk;
  bool settings_locked = false;
  bool others_free = false;
  app.hotkeys.on_create = [&] {
    model_on_disk = read_config(std::string_view(test::read_file(config_path()))).value().model;
    std::async(std::launch::async, [&] {
      settings_locked = !app.state().config.try_lock();
      others_free = app.state().metrics.try_lock() && app.state().hotkey_manager.try_lock();
    }).wait();
  };
  ASSERT_TRUE(run_setup());

  EXPECT_EQ(model_on_disk, "gemini-2.5-flash-lite");
  EXPECT_TRUE(settings_locked);
  EXPECT_TRUE(others_free);
  EXPECT_EQ(app.state().config.lock()->model, "gemini-2.5-flash-lite");
  EXPECT_THAT(lines, testing::Contains("DEBUG: Migrating config model to 'gemini-2.5-flash-lite' for speed..."));
  EXPECT_TRUE(app.state().config.try_lock());  // released when the hook returns
}

// The first start_thread call is the notice thread. The settings lock is probed at that moment
// from another thread.
TEST_F(SetupHook, TheNoticeThreadStartsInsideTheSettingsLock) {
  bool settings_locked = false;
  facilities.start_thread = [&](std::function<void()> task) {
    if (threads.empty()) {
      std::async(std::launch::async, [&] { settings_locked = !app.state().config.try_lock(); }).wait();
    }
    threads.push_back(std::move(task));
    return done();
  };
  ASSERT_TRUE(run_setup());
  EXPECT_TRUE(settings_locked);
}

// The first two cases use their own TestApp, so the fixture's state is untouched. A tray failure
// leaves no registrar created, so the tray is made before the registrar. The thread case uses
// run_setup because only the fixture's start_thread honours fail_threads.
TEST_F(SetupHook, FatalFailures) {
  auto setup_of = [](test::TestApp& other) {
    test::CapturedStdout out;
    return setup_app(other.handle, {&other.hotkeys, &other.runtimes});
  };
  {
    test::TestApp other;
    other.shell.fail_menu = "no menus";
    auto result = setup_of(other);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr("no menus"));
    EXPECT_FALSE(other.shell.tray_on_menu);
  }
  {
    test::TestApp other;
    other.shell.fail_tray = "no tray";
    auto result = setup_of(other);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no tray");
    EXPECT_EQ(other.hotkeys.last_registrar, nullptr);
  }
  {
    fail_threads = true;
    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr("no more threads"));
  }
}

// Halving the bytes cuts off the image data. Setup fails before the tray menu is set or a
// registrar is created.
TEST_F(SetupHook, ADamagedIconFailsStartUp) {
  const auto real = tray_icon_file();
  std::vector<std::uint8_t> damaged(real.begin(), real.end());
  damaged.resize(damaged.size() / 2);  // the 256 x 256 image is cut off
  facilities.icon_file = damaged;
  auto result = run_setup();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), testing::StartsWith("Failed to load icon"));
  EXPECT_FALSE(app.shell.tray_on_menu);
  EXPECT_EQ(app.hotkeys.last_registrar, nullptr);
}

class TrayHandlers : public ::testing::Test {
 protected:
  // Builds the event from its kind, button and edge, and passes it straight to the click handler.
  void send(TrayIconEvent::Kind kind, TrayIconEvent::Button button, TrayIconEvent::ButtonState edge) {
    handle_tray_click(app.handle, {kind, button, edge});
  }
  test::TestApp app;
};

// Both the down and the up edge of a left click show and focus the window. The leading
// "window.hide" comes from the test's own hide call.
TEST_F(TrayHandlers, EitherEdgeOfALeftClickShowsAndFocusesTheWindow) {
  for (auto edge : {TrayIconEvent::ButtonState::down, TrayIconEvent::ButtonState::up}) {
    app.log.clear();
    app.shell.main->hide();
    send(TrayIconEvent::Kind::click, TrayIconEvent::Button::left, edge);
    EXPECT_THAT(app.log.entries(), ElementsAre("window.hide", "window.show", "window.focus"));
  }
}

// Right and middle clicks, double clicks, and enter/move/leave produce no window calls.
TEST_F(TrayHandlers, OtherIconEventsDoNothing) {
  using Kind = TrayIconEvent::Kind;
  using Button = TrayIconEvent::Button;
  send(Kind::click, Button::right, TrayIconEvent::ButtonState::down);
  send(Kind::click, Button::middle, TrayIconEvent::ButtonState::up);
  send(Kind::double_click, Button::left, TrayIconEvent::ButtonState::down);
  for (auto kind : {Kind::enter, Kind::move, Kind::leave}) send(kind, Button::left, TrayIconEvent::ButtonState::up);
  EXPECT_THAT(app.log.entries(), IsEmpty());
  // Without the window a left click does nothing either.
  app.shell.main = nullptr;
  send(Kind::click, Button::left, TrayIconEvent::ButtonState::down);
  EXPECT_THAT(app.log.entries(), IsEmpty());
}

// Menu ids are matched exactly, so "Show" and unknown ids do nothing. "quit" asks the loop to exit
// with code 0.
TEST_F(TrayHandlers, MenuItems) {
  handle_tray_menu(app.handle, "show");
  EXPECT_THAT(app.log.entries(), ElementsAre("window.show", "window.focus"));
  app.log.clear();
  handle_tray_menu(app.handle, "Show");
  handle_tray_menu(app.handle, "other");
  EXPECT_THAT(app.log.entries(), IsEmpty());
  handle_tray_menu(app.handle, "quit");
  EXPECT_EQ(app.shell.exit_code, 0);
}

// When the exit request fails, quit still ends the process with code 0. The threadsafe style
// re-runs the test from its start in the child process instead of forking mid-test.
TEST_F(TrayHandlers, QuitEndsTheProcessWhenTheLoopCannotBeAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  app.shell.fail_exit_request = true;
  EXPECT_EXIT(handle_tray_menu(app.handle, "quit"), testing::ExitedWithCode(0), "");
}

// Only close_requested is intercepted: it sets prevent_close and hides the window. Other events
// leave both untouched.
TEST(WindowCloseHandler, ACloseRequestOnlyHidesTheWindow) {
  test::EventLog log;
  test::FakeWindow window(log);
  window.show();
  window.on_window_event([&window](WindowEvent& event) { handle_window_close(window, event); });

  WindowEvent other = window.send(WindowEvent::Kind::other);
  EXPECT_FALSE(other.prevent_close);
  EXPECT_TRUE(window.visible());

  WindowEvent close = window.send(WindowEvent::Kind::close_requested);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(window.visible());
}

}  // namespace
}  // namespace pendra
