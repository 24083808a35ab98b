// The X11 hotkey facility against a real X server (Xvfb): keys sent with xdotool by keycode, another
// X client holding a grab, Num Lock and Caps Lock, Alt and Super moved to other modifiers, a Russian layout.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/setup.h"
#include "core/hotkey.h"
#include "platform/desktop.h"
#include "support/capture_stdout.h"
#include "support/fakes.h"
#include "support/us_keys.h"
#include "support/waiting.h"

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#undef Status

namespace pendra {
namespace {

using test::F_KEY;
using test::G_KEY;
using test::P_KEY;
using test::run_command;

using namespace std::chrono_literals;
using ::testing::HasSubstr;

ParsedHotkey hotkey(const std::string& text) {
  return parse_hotkey(text).value();
}

// Another X client of the same server, as another application would be.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() { XCloseDisplay(display_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  void grab_key(int keycode, unsigned modifiers) {
    XGrabKey(display_, keycode, modifiers, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  bool can_grab_keyboard() {
    const int result =
        XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return result == GrabSuccess;
  }
  KeySym keysym_of(int keycode) { return XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0); }
  // While the server is grabbed it serves this client only: to everyone else it has stopped answering.
  void grab_server() {
    XGrabServer(display_);
    XSync(display_, False);
  }
  void ungrab_server() {
    XUngrabServer(display_);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// The presses of one key as the server processes them, its auto-repeats included, seen through the RECORD
// extension on two connections of its own (one to enable the recording, which blocks, one to end it).
class KeyPressRecorder {
 public:
  explicit KeyPressRecorder(int keycode)
      : keycode_(keycode), control_(XOpenDisplay(nullptr)), data_(XOpenDisplay(nullptr)) {
    XRecordClientSpec clients = XRecordAllClients;
    XRecordRange* range = XRecordAllocRange();
    range->device_events.first = KeyPress;
    range->device_events.last = KeyPress;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    thread_ = std::thread([this] { XRecordEnableContext(data_, context_, record, reinterpret_cast<XPointer>(this)); });
    EXPECT_TRUE(test::eventually([&] { return started_.load(); })) << "the recording did not start";
  }
  ~KeyPressRecorder() {
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    thread_.join();
    XRecordFreeContext(control_, context_);
    XCloseDisplay(data_);
    XCloseDisplay(control_);
  }
  KeyPressRecorder(const KeyPressRecorder&) = delete;
  KeyPressRecorder& operator=(const KeyPressRecorder&) = delete;

  int presses() const { return presses_.load(); }

 private:
  static void record(XPointer self, XRecordInterceptData* data) {
    auto* recorder = reinterpret_cast<KeyPressRecorder*>(self);
    if (data->category == XRecordStartOfData) recorder->started_ = true;
    if (data->category == XRecordFromServer && data->data != nullptr && data->data[0] == KeyPress &&
        data->data[1] == recorder->keycode_) {
      ++recorder->presses_;
    }
    XRecordFreeData(data);
  }

  const int keycode_;
  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<int> presses_{0};
  std::thread thread_;
};

class X11Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = facility->create_registrar();
    ASSERT_TRUE(created) << created.error();
    registrar = std::move(created).value();
  }

  std::optional<HotkeyEvent> next_event() { return facility->channel().pop_for(test::patience); }

  void expect_press_and_release(const ParsedHotkey& expected) {
    auto pressed = next_event();
    ASSERT_TRUE(pressed) << "no press arrived";
    EXPECT_EQ(pressed->id, expected.id);
    EXPECT_EQ(pressed->state, HotkeyEvent::State::pressed);
    auto released = next_event();
    ASSERT_TRUE(released) << "no release arrived";
    EXPECT_EQ(released->id, expected.id);
    EXPECT_EQ(released->state, HotkeyEvent::State::released);
  }

  std::unique_ptr<HotkeyFacility> facility = make_desktop_hotkeys();
  std::unique_ptr<HotkeyRegistrar> registrar;
};

TEST_F(X11Hotkeys, PressAndReleaseArriveWithTheHotkeyId) {
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
  EXPECT_EQ(option_p.id, (modifier::ALT << 16) | 34u);
}

TEST_F(X11Hotkeys, OnlyTheRegisteredModifiersMatch) {
  ASSERT_TRUE(registrar->register_hotkey(hotkey("Ctrl+Shift+P")));
  const ParsedHotkey option_f = hotkey("Option+F");
  ASSERT_TRUE(registrar->register_hotkey(option_f));
  // Alt+P and Ctrl+P are not Ctrl+Shift+P; the Option+F that follows is the first event.
  run_command(fmt::format("xdotool key alt+{0} ctrl+{0} alt+{1}", P_KEY, F_KEY));
  expect_press_and_release(option_f);
}

TEST_F(X11Hotkeys, WorksWithNumLockAndCapsLockOn) {
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command("xdotool key Num_Lock");
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
  run_command("xdotool key Caps_Lock");
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
  run_command("xdotool key Num_Lock Caps_Lock");
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
}

TEST_F(X11Hotkeys, NumLockMovedToAnotherModifierIsGrabbedAgain) {
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command("xmodmap -e 'clear mod2' -e 'add mod3 = Num_Lock'");
  // Registering returns once the reader thread has taken in the new map, so the keys below come after
  // the grabs were made again.
  ASSERT_TRUE(registrar->register_hotkey(hotkey("Option+F")));
  run_command("xdotool key Num_Lock");
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  run_command("xdotool key Num_Lock");
  run_command("xmodmap -e 'clear mod3' -e 'add mod2 = Num_Lock'");
  expect_press_and_release(option_p);
}

TEST_F(X11Hotkeys, AltAndSuperMovedToOtherModifiersAreGrabbedAgain) {
  struct Case {
    const char* hotkey;
    const char* keys;
    const char* keymap_change;
  };
  const Case cases[] = {
      {"Option+P", "alt+33", "xmodmap -e 'clear mod1' -e 'add mod3 = Alt_L Alt_R Meta_L'"},
      {"Cmd+P", "super+33", "xmodmap -e 'clear mod4' -e 'add mod3 = Super_L Super_R'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keymap_change);
    const ParsedHotkey moved = hotkey(c.hotkey);
    ASSERT_TRUE(registrar->register_hotkey(moved));
    run_command(c.keymap_change);
    // Registering returns once the reader thread has taken in the new map; this one is grabbed under it.
    const ParsedHotkey option_f = hotkey("Option+F");
    ASSERT_TRUE(registrar->register_hotkey(option_f));
    run_command(std::string("xdotool key ") + c.keys);
    expect_press_and_release(moved);
    run_command(fmt::format("xdotool key alt+{}", F_KEY));
    expect_press_and_release(option_f);
    run_command("setxkbmap -layout us");  // the usual modifier map again
    ASSERT_TRUE(registrar->unregister_hotkey(moved));
    ASSERT_TRUE(registrar->unregister_hotkey(option_f));
  }
}

TEST_F(X11Hotkeys, TheKeyKeepsItsPlaceUnderARussianLayout) {
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command("setxkbmap -layout ru");
  OtherClient client;
  ASSERT_EQ(client.keysym_of(P_KEY), static_cast<KeySym>(XK_Cyrillic_ze)) << "the layout did not change";

  // Grabbed before the switch, and grabbed under the new layout.
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
  const ParsedHotkey option_f = hotkey("Option+F");
  ASSERT_TRUE(registrar->register_hotkey(option_f));
  run_command(fmt::format("xdotool key alt+{}", F_KEY));
  expect_press_and_release(option_f);
  run_command("setxkbmap -layout us");
}

TEST_F(X11Hotkeys, AHotkeyAnotherClientGrabbedFailsToRegister) {
  OtherClient client;
  client.grab_key(G_KEY, Mod1Mask);
  auto registered = registrar->register_hotkey(hotkey("Option+G"));
  ASSERT_FALSE(registered);
  EXPECT_THAT(registered.error(), HasSubstr("another application"));
  // Nothing of the failed grab stays behind: the next hotkey works as usual.
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
}

TEST_F(X11Hotkeys, AHotkeyHeldAlreadyFailsAndUnregisteringUnknownFails) {
  ASSERT_TRUE(registrar->register_hotkey(hotkey("Option+P")));
  auto again = registrar->register_hotkey(hotkey("alt+p"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "HotKey already registered");
  EXPECT_FALSE(registrar->unregister_hotkey(hotkey("Option+F")));
}

TEST_F(X11Hotkeys, AServerThatStopsAnsweringFailsTheCallInsteadOfHangingIt) {
  OtherClient other;
  other.grab_server();
  auto registered = registrar->register_hotkey(hotkey("Option+G"));
  other.ungrab_server();
  ASSERT_FALSE(registered.ok());
  EXPECT_EQ(registered.error(), "The hotkey thread did not answer within 5 seconds");
  // The reader goes on once the server answers again.
  EXPECT_TRUE(registrar->register_hotkey(hotkey("Option+F")));
}

TEST_F(X11Hotkeys, UnregisteringStopsTheEvents) {
  const ParsedHotkey option_p = hotkey("Option+P");
  const ParsedHotkey option_f = hotkey("Option+F");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  ASSERT_TRUE(registrar->register_hotkey(option_f));
  ASSERT_TRUE(registrar->unregister_hotkey(option_p));
  run_command(fmt::format("xdotool key alt+{} alt+{}", P_KEY, F_KEY));
  expect_press_and_release(option_f);  // the first event: none came for Option+P
  // Registered again, it works again.
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command(fmt::format("xdotool key alt+{}", P_KEY));
  expect_press_and_release(option_p);
}

TEST_F(X11Hotkeys, AHeldHotkeyLeavesTheKeyboardFreeAndPressesOnce) {
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command("xset r rate 50 100");  // the held key repeats after 50 ms, a hundred times a second
  KeyPressRecorder server_presses(P_KEY);
  run_command(fmt::format("xdotool keydown alt keydown {}", P_KEY));
  auto pressed = next_event();
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->state, HotkeyEvent::State::pressed);
  // While the hotkey is held, another client (the target of the copy keystroke) gets the keyboard.
  // Each repeat of the held key takes the grab again until the receiver lets it go: wait for a free moment.
  OtherClient client;
  EXPECT_TRUE(test::eventually([&] { return client.can_grab_keyboard(); }));
  // The repeats of the held key are no new presses: once several have come, the release is the next event.
  EXPECT_TRUE(test::eventually([&] { return server_presses.presses() > 5; })) << server_presses.presses();
  run_command(fmt::format("xdotool keyup {} keyup alt", P_KEY));
  run_command("xset r rate");
  auto released = next_event();
  ASSERT_TRUE(released);
  EXPECT_EQ(released->id, option_p.id);
  EXPECT_EQ(released->state, HotkeyEvent::State::released);
}

TEST_F(X11Hotkeys, PressesWaitOnTheChannelUntilRead) {
  const ParsedHotkey option_p = hotkey("Option+P");
  ASSERT_TRUE(registrar->register_hotkey(option_p));
  run_command(fmt::format("xdotool key alt+{0} alt+{0}", P_KEY));
  expect_press_and_release(option_p);
  expect_press_and_release(option_p);
}

// The setup hook with the real facility: the grab another client holds is the one in the conflict list.
TEST(X11HotkeysSetup, AHotkeyAnotherClientHoldsIsListedAsAConflict) {
  OtherClient client;
  client.grab_key(G_KEY, Mod1Mask);
  auto facility = make_desktop_hotkeys();  // outlives the registrar that the state keeps
  test::TestApp app;
  std::vector<std::function<void()>> threads;
  SetupFacilities facilities{facility.get(), &app.runtimes};
  facilities.start_thread = [&threads](std::function<void()> task) {
    threads.push_back(std::move(task));
    return done();
  };
  test::CapturedStdout out;

  ASSERT_TRUE(setup_app(app.handle, facilities));
  EXPECT_THAT(out.text(), HasSubstr("DEBUG: Failed to register hotkey Option+G: HotKey already grabbed by another"));
  EXPECT_EQ(app.state().metrics.lock()->registered_hotkeys, 4u);
  ASSERT_EQ(threads.size(), 2u);  // the notice and the receiver
  threads.front()();
  ASSERT_EQ(app.shell.notices().size(), 1u);
  EXPECT_EQ(app.shell.notices()[0].first, "Pendra - Hotkey Conflicts Detected");
  EXPECT_EQ(app.shell.notices()[0].second,
            "Some hotkeys are already in use by other apps:\n\nFix Grammar (Alt+G)\n\nPlease change them in Settings.");
}

}  // namespace
}  // namespace pendra
