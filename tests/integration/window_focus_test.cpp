// Which window a keystroke would reach, and the focus given back to one, against a real X server (Xvfb)
// and real GTK windows, with no window manager: a paste meant for one window never lands in another.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/desktop.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

class WindowFocus : public ::testing::Test {
 protected:
  WindowFocus() {
    clipboard_ = gtk_.run([] { return make_desktop_clipboard(); });
    primary_ = gtk_.run([] { return make_desktop_primary_selection(); });
    keystrokes_ = make_desktop_keystrokes(*processes_, *clipboard_, *primary_);
  }
  ~WindowFocus() override {
    keystrokes_.reset();
    gtk_.run([this] {
      clipboard_.reset();
      primary_.reset();
      return 0;
    });
  }

  // The window that has the focus, as the keystrokes see it.
  WindowId focused() {
    const std::optional<FocusedWindow> window = keystrokes_->focused_window();
    EXPECT_TRUE(window.has_value());
    EXPECT_FALSE(window && window->terminal) << "a text field is no terminal";
    return window ? window->id : 0;
  }

  test::GtkThread gtk_;
  std::unique_ptr<ProcessRunner> processes_ = make_process_runner();
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<Clipboard> primary_;
  std::unique_ptr<KeystrokeSender> keystrokes_;
};

TEST_F(WindowFocus, APasteGoesOnlyIntoItsWindowWhichGetsTheFocusBack) {
  test::TextField source(gtk_);
  const WindowId source_window = focused();
  auto other = std::make_unique<test::TextField>(gtk_);
  const WindowId other_window = focused();
  ASSERT_NE(source_window, other_window);

  other->select_all_of("the other text");
  auto sent = keystrokes_->send_into(Keystroke::paste, source_window);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value(), Delivery::elsewhere);
  EXPECT_TRUE(other->letter_presses().empty()) << "the other window got the keystroke";

  ASSERT_TRUE(keystrokes_->return_focus(source_window, 10s));
  EXPECT_EQ(focused(), source_window);

  // A window that is gone takes no focus, and the wait for it ends at once.
  const WindowId gone = other_window;
  other.reset();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(keystrokes_->return_focus(gone, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

}  // namespace
}  // namespace pendra
