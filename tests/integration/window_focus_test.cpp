// Which window a keystroke would reach, and the focus given back to one, against a real X server (Xvfb)
// and real GTK windows: with no window manager, with a stand-in manager that names the active window
// 100 ms before it moves the focus, and under Debian's awesome, which does the same. A paste meant for
// one window never lands in another. And which windows count as terminals by their client's process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop.h"
#include "platform/x11_errors.h"
#include "support/child_process.h"
#include "support/text_field.h"
#include "support/waiting.h"

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run_command;

// A window manager's part as far as the focus goes, as awesome plays it: a request to activate a window is
// answered by naming it the active window at once and moving the input focus to it 100 ms later.
class AnnouncingWindowManager {
 public:
  explicit AnnouncingWindowManager(Window active) {
    display_ = XOpenDisplay(nullptr);
    divert_x_errors(display_);  // a window asked for may be gone by the time it gets the focus
    const Window root = DefaultRootWindow(display_);
    check_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    set_window(check_, "_NET_SUPPORTING_WM_CHECK", check_);
    set_window(root, "_NET_SUPPORTING_WM_CHECK", check_);
    set_window(root, "_NET_ACTIVE_WINDOW", active);
    XSelectInput(display_, root, SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~AnnouncingWindowManager() {
    const std::uint64_t one = 1;
    (void)write(stop_, &one, sizeof one);
    thread_.join();
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XCloseDisplay(display_);  // the check window goes with the connection
    close(stop_);
  }
  AnnouncingWindowManager(const AnnouncingWindowManager&) = delete;
  AnnouncingWindowManager& operator=(const AnnouncingWindowManager&) = delete;

 private:
  void set_window(Window on, const char* name, Window value) {
    XChangeProperty(display_, on, XInternAtom(display_, name, False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }

  void serve() {
    const Atom activate = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.message_type != activate) continue;
        const Window window = event.xclient.window;
        set_window(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", window);
        XFlush(display_);
        std::this_thread::sleep_for(100ms);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XFlush(display_);
      }
      pollfd waits[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_, POLLIN, 0}};
      poll(waits, 2, -1);
      if (waits[1].revents != 0) return;
    }
  }

  Display* display_ = nullptr;
  Window check_ = 0;
  int stop_ = eventfd(0, 0);
  std::thread thread_;
};

class WindowFocusBase {
 protected:
  WindowFocusBase() {
    clipboard_ = gtk_.run([] { return make_desktop_clipboard(); });
    primary_ = gtk_.run([] { return make_desktop_primary_selection(); });
    keystrokes_ = make_desktop_keystrokes(*processes_, *clipboard_, *primary_);
  }
  ~WindowFocusBase() {
    keystrokes_.reset();
    gtk_.run([this] {
      clipboard_.reset();
      primary_.reset();
      return 0;
    });
  }

  // The window that has the focus, as the keystrokes see it.
  std::optional<FocusedWindow> focused_window() {
    const std::optional<FocusedWindow> window = keystrokes_->focused_window();
    EXPECT_TRUE(window.has_value());
    return window;
  }

  void put_on_clipboard(const std::string& text) {
    auto session = clipboard_->open();
    ASSERT_TRUE(session.ok()) << session.error();
    ASSERT_TRUE(session.value()->write_text(text).ok());
  }

  test::GtkThread gtk_;
  std::unique_ptr<ProcessRunner> processes_ = make_process_runner();
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<Clipboard> primary_;
  std::unique_ptr<KeystrokeSender> keystrokes_;
};

enum class Manager { none, announcing, awesome };

struct Desktop {
  const char* name;
  Manager manager;
};

class WindowFocus : public WindowFocusBase, public ::testing::TestWithParam<Desktop> {
 protected:
  void start_awesome() {
    awesome_ = std::make_unique<test::ChildProcess>("/usr/bin/awesome", std::vector<std::string>{});
    // Its configuration loaded, it manages new windows as a user's would be.
    ASSERT_TRUE(eventually([] {
      return test::command_output("awesome-client 'return awesome.startup' 2>/dev/null").find("false") !=
             std::string::npos;
    })) << "awesome did not start";
  }
  void TearDown() override { awesome_.reset(); }

  std::unique_ptr<test::ChildProcess> awesome_;
};

TEST_P(WindowFocus, APasteGoesOnlyIntoItsWindowOnceTheFocusIsBackThere) {
  if (GetParam().manager == Manager::awesome) start_awesome();
  test::TextField source(gtk_);
  const WindowId source_window = focused_window().value_or(FocusedWindow{}).id;
  auto other = std::make_unique<test::TextField>(gtk_);
  const std::optional<FocusedWindow> other_focused = focused_window();
  ASSERT_TRUE(other_focused.has_value());
  const WindowId other_window = other_focused->id;
  ASSERT_NE(source_window, other_window);
  EXPECT_FALSE(other_focused->terminal) << "a text field is no terminal";
  if (GetParam().manager == Manager::awesome) {
    // A click into it, as a user's: awesome's own focus changes carry the time of the last event it saw, and
    // the server ignores one older than the direct focus change the field made to show itself.
    run_command("xdotool mousemove --window " + std::to_string(other_window) + " 50 20 click 1");
  }
  // The stand-in manager takes over from here, the other window active.
  std::unique_ptr<AnnouncingWindowManager> manager;
  if (GetParam().manager == Manager::announcing) manager = std::make_unique<AnnouncingWindowManager>(other_window);

  other->select_all_of("the other text");
  auto sent = keystrokes_->send_into(Keystroke::paste, FocusedWindow{source_window});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value(), Delivery::elsewhere);
  EXPECT_TRUE(other->letter_presses().empty()) << "the other window got the keystroke";

  put_on_clipboard("the reply");
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(keystrokes_->return_focus(source_window, 10s))
      << "source " << source_window << ", other " << other_window << "; "
      << test::command_output("xprop -root _NET_ACTIVE_WINDOW") << "focus "
      << test::command_output("xdotool getwindowfocus");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::printf("%s: the focus was back after %lld ms\n", GetParam().name, static_cast<long long>(waited.count()));
  ASSERT_EQ(focused_window().value_or(FocusedWindow{}).id, source_window);
  source.select_all_of("the source text");
  sent = keystrokes_->send_into(Keystroke::paste, FocusedWindow{source_window});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value(), Delivery::typed);
  EXPECT_TRUE(eventually([&] { return source.text() == "the reply"; })) << source.text();
  EXPECT_TRUE(other->letter_presses().empty()) << "the paste reached the other window";
  EXPECT_EQ(other->text(), "the other text");

  // A window that is gone takes no focus, and the wait for it ends at once.
  const WindowId gone = other_window;
  other.reset();
  ASSERT_TRUE(eventually([&] {
    return test::command_output("xwininfo -id " + std::to_string(gone) + " 2>&1").find("No such window") !=
           std::string::npos;
  })) << "the window is still there";
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(keystrokes_->return_focus(gone, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowFocus,
                         ::testing::Values(Desktop{"no_window_manager", Manager::none},
                                           Desktop{"announcing_manager", Manager::announcing},
                                           Desktop{"awesome", Manager::awesome}),
                         [](const ::testing::TestParamInfo<Desktop>& case_info) {
                           return std::string(case_info.param.name);
                         });

class ClientProcess : public WindowFocusBase, public ::testing::Test {
 protected:
  ~ClientProcess() override {
    if (master_ >= 0) close(master_);
  }
  // Makes this process, and so the test's windows, the holder of a pseudo-terminal's master side.
  void hold_a_pseudo_terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
  }
  void set_property(WindowId window, const std::string& setting) {
    run_command("xprop -id " + std::to_string(window) + " " + setting);
  }
  int master_ = -1;
};

// A window whose class names no program we know counts as a terminal when its client holds a
// pseudo-terminal, known by _NET_WM_PID or, without it, through the X server; but only for a client on this
// host: another host's process id names some unrelated process here.
TEST_F(ClientProcess, AnUnknownWindowIsATerminalWhenItsLocalClientHoldsAPseudoTerminal) {
  test::TextField field(gtk_);
  const WindowId window = focused_window().value_or(FocusedWindow{}).id;
  EXPECT_FALSE(focused_window().value_or(FocusedWindow{}).terminal) << "no pseudo-terminal yet";
  hold_a_pseudo_terminal();
  EXPECT_TRUE(focused_window().value_or(FocusedWindow{}).terminal);

  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  set_property(window, "-f WM_CLIENT_MACHINE 8s -set WM_CLIENT_MACHINE another-host.example");
  EXPECT_FALSE(focused_window().value_or(FocusedWindow{}).terminal) << "a client on another host";

  set_property(window, std::string("-f WM_CLIENT_MACHINE 8s -set WM_CLIENT_MACHINE ") + host);
  set_property(window, "-remove _NET_WM_PID");
  EXPECT_TRUE(focused_window().value_or(FocusedWindow{}).terminal) << "no _NET_WM_PID: the X server knows the client";
  set_property(window, "-f WM_CLIENT_MACHINE 8s -set WM_CLIENT_MACHINE another-host.example");
  EXPECT_FALSE(focused_window().value_or(FocusedWindow{}).terminal) << "a client on another host, without its pid";
}

}  // namespace
}  // namespace pendra
