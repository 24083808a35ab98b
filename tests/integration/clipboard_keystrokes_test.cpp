// The X11 clipboard and keystrokes against a real X server (Xvfb), a real GTK text field and xclip.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "app/desktop_routines.h"
#include "platform/desktop.h"
#include "support/incr_owner.h"
#include "support/scratch.h"
#include "support/text_field.h"
#include "support/waiting.h"

// X11 last: its macros (None, Status) would shadow names above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status

namespace pendra {
namespace {

using test::eventually;
using test::FieldKeyPress;
using test::GtkThread;
using test::run_command;
using test::TextField;

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* MARKER = "__PENDRA_SENTINEL_1__";
constexpr KeyCode ALT_L_KEY = 64;

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_ = new GtkThread();
    clipboard_ = gtk_->run([] { return make_desktop_clipboard(); }).release();
    primary_ = gtk_->run([] { return make_desktop_primary_selection(); }).release();
    processes_ = make_process_runner().release();
    keystrokes_ = make_desktop_keystrokes(*processes_, *clipboard_, *primary_).release();
    display_ = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    XCloseDisplay(display_);
    delete keystrokes_;
    delete processes_;
    delete primary_;
    delete clipboard_;
    delete gtk_;
  }

  void SetUp() override {
    desktop_.clipboard = clipboard_;
    desktop_.keystrokes = keystrokes_;
    desktop_.processes = processes_;
    desktop_.clock = &real_clock();
  }

  Result<std::string> read_clipboard() {
    auto session = clipboard_->open();
    if (!session) return fail(session.error());
    return session.value()->read_text();
  }
  void write_clipboard(const std::string& text) {
    auto session = clipboard_->open();
    ASSERT_TRUE(session.ok()) << session.error();
    auto written = session.value()->write_text(text);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  bool clipboard_holds(const std::string& text) {
    return eventually([&] {
      auto read = read_clipboard();
      return read.ok() && read.value() == text;
    });
  }
  // Another program takes the clipboard: xclip, offering the bytes under one target, in the background.
  void offer_with_xclip(const std::string& bytes, const std::string& target) {
    test::TempDir dir;
    test::write_file(dir.path() / "offered", bytes);
    run_command("xclip -selection clipboard -t " + target + " -i " + (dir.path() / "offered").string() +
                " >/dev/null 2>&1");
  }
  // What another program reads from the clipboard as text.
  std::string xclip_output() {
    auto out = processes_->run("xclip", {"-selection", "clipboard", "-o"});
    EXPECT_TRUE(out.ok() && out.value().succeeded());
    return out.ok() ? out.value().standard_output : "";
  }

  // The symbol the server's current keymap gives the key in a column (group 1: 0, 1; group 2: 2, 3).
  KeySym keysym_at(KeyCode code, int column) {
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_, code, 1, &per_code);
    const KeySym symbol = column < per_code ? map[column] : NoSymbol;
    XFree(map);
    return symbol;
  }
  bool key_is_down(KeyCode code) {
    char keys[32];
    XQueryKeymap(display_, keys);
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
  }

  // The capture's copy: the marker on the clipboard, Ctrl+C, then whatever replaces the marker.
  void expect_copy_of(TextField& field, const std::string& text) {
    field.select_all_of(text);
    write_clipboard(MARKER);
    auto sent = send_copy_keystroke(desktop_);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_TRUE(eventually([&] {
      auto read = read_clipboard();
      return read.ok() && read.value() != MARKER;
    }));
    EXPECT_EQ(read_clipboard().value(), text);
    EXPECT_EQ(field.text(), text) << "the keystroke typed into the field";
  }
  void expect_paste_replaces(TextField& field, const std::string& text) {
    field.select_all_of("the old selection");
    paste_text(AppHandle{.shell = nullptr, .desktop = &desktop_}, text);  // no source: no notice
    EXPECT_TRUE(eventually([&] { return field.text() == text; })) << field.text();
  }

  static GtkThread* gtk_;
  static Clipboard* clipboard_;
  static Clipboard* primary_;
  static ProcessRunner* processes_;
  static KeystrokeSender* keystrokes_;
  static Display* display_;
  Desktop desktop_;
};

GtkThread* DesktopTest::gtk_ = nullptr;
Clipboard* DesktopTest::clipboard_ = nullptr;
Clipboard* DesktopTest::primary_ = nullptr;
ProcessRunner* DesktopTest::processes_ = nullptr;
KeystrokeSender* DesktopTest::keystrokes_ = nullptr;
Display* DesktopTest::display_ = nullptr;

TEST_F(DesktopTest, CopyWhileAltIsStillHeldCopiesTheSelection) {
  TextField field(*gtk_);
  run_command("xdotool keydown alt");
  ASSERT_TRUE(key_is_down(ALT_L_KEY));
  expect_copy_of(field, "copy me, please");
  EXPECT_FALSE(key_is_down(ALT_L_KEY));
  EXPECT_FALSE(key_is_down(37)) << "Control stayed down";
  // The application saw a plain Ctrl+C: the C key with Control alone, never with Alt.
  const auto letters = field.letter_presses();
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].keycode, 54);
  EXPECT_EQ(letters[0].modifiers, GDK_CONTROL_MASK);
  EXPECT_EQ(letters[0].keyval, static_cast<guint>(GDK_KEY_c));
}

TEST_F(DesktopTest, PasteTextReplacesTheSelection) {
  TextField field(*gtk_);
  expect_paste_replaces(field, "the rewritten text ✓");
  auto left = read_clipboard();
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left.value(), "the rewritten text ✓");
}

// Layout changes for one test; the US layout comes back afterwards.
class LayoutTest : public DesktopTest {
 protected:
  void TearDown() override { run_command("setxkbmap -layout us"); }
  void use_layout(const std::string& layouts, unsigned group) {
    run_command("setxkbmap -layout " + layouts);
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XSync(display_, False);
    ASSERT_TRUE(eventually([&] {
      XkbStateRec state;
      XkbGetState(display_, XkbUseCoreKbd, &state);
      return state.group == group;
    }));
  }
};

TEST_F(LayoutTest, CopyAndPasteWorkWithTheRussianGroupActive) {
  use_layout("us,ru", 1);
  ASSERT_EQ(keysym_at(54, 2), static_cast<KeySym>(XK_Cyrillic_es));
  TextField field(*gtk_);
  run_command("xdotool keydown alt");
  expect_copy_of(field, "скопируй меня");
  expect_paste_replaces(field, "вставлено");
  // The C key, read in the Russian group: applications still take it for Ctrl+C, and nothing was typed.
  const auto letters = field.letter_presses();
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(letters[0].keycode, 54);
  EXPECT_EQ(letters[0].keyval, static_cast<guint>(GDK_KEY_Cyrillic_es));
  EXPECT_EQ(letters[1].keycode, 55);
}

TEST_F(LayoutTest, ALayoutWithoutLatinLettersGetsTheUsualKeys) {
  // A lone Russian layout has no key for the symbol c at all: not even the real keyboard can give GTK a
  // Ctrl+C there. The keystroke still goes to the usual C and V keys, with Control only, typing nothing.
  use_layout("ru", 0);
  ASSERT_EQ(keysym_at(54, 0), static_cast<KeySym>(XK_Cyrillic_es));
  TextField field(*gtk_);
  field.select_all_of("выделение");
  ASSERT_TRUE(send_copy_keystroke(desktop_).ok());
  ASSERT_TRUE(send_paste_keystroke(desktop_).ok());
  ASSERT_TRUE(eventually([&] { return field.letter_presses().size() == 2u; }));
  test::expect_copy_then_paste_with_control_only(field.letter_presses());
  EXPECT_EQ(field.text(), "выделение");
}

TEST_F(LayoutTest, ADvorakLayoutGetsTheKeysThatCarryCAndV) {
  // Applications bind copy to the symbol c, which Dvorak puts on the I key (31) and v on the period key (60).
  use_layout("us -variant dvorak", 0);
  TextField field(*gtk_);
  expect_copy_of(field, "dvorak text");
  expect_paste_replaces(field, "pasted under dvorak");
  const auto letters = field.letter_presses();
  ASSERT_EQ(letters.size(), 2u);
  EXPECT_EQ(letters[0].keycode, 31);
  EXPECT_EQ(letters[1].keycode, 60);
}

TEST_F(DesktopTest, LargeTextRoundTripsThroughAnotherProgram) {
  std::string large;
  while (large.size() < 1'000'000) large += "Line of text number " + std::to_string(large.size()) + " äöü 漢字\n";

  write_clipboard(large);
  const std::string out = xclip_output();
  EXPECT_TRUE(out == large) << out.size();  // not the megabyte itself in a failure

  const std::string other = "From xclip\n" + large;
  offer_with_xclip(other, "UTF8_STRING");
  EXPECT_TRUE(clipboard_holds(other));
}

TEST_F(DesktopTest, NonAsciiTextRoundTrips) {
  const std::string text =
      "漢字かな 한국어 👍🏽 👨‍👩‍👧 e\u0301 a\u0308 עברית\ttab\nnew line \u200b end";
  write_clipboard(text);
  EXPECT_EQ(xclip_output(), text);
  // Read on the main thread itself too, where the read runs the loop until the answer comes.
  auto on_main = gtk_->run([] { return make_desktop_clipboard()->open().value()->read_text(); });
  ASSERT_TRUE(on_main.ok()) << on_main.error();
  EXPECT_EQ(on_main.value(), text);

  const std::string from_xclip = "👋 Привет, " + text;
  offer_with_xclip(from_xclip, "UTF8_STRING");
  EXPECT_TRUE(clipboard_holds(from_xclip));
}

TEST_F(DesktopTest, ThePrimarySelectionServesItsTextToEveryReader) {
  // What terminals without a copy key paste with Shift+Insert.
  const std::string text = "on PRIMARY ✓";
  auto session = primary_->open();
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(session.value()->write_text(text).ok());
  for (int reader = 0; reader < 2; ++reader) {
    auto out = processes_->run("xclip", {"-selection", "primary", "-o"});
    ASSERT_TRUE(out.ok() && out.value().succeeded());
    EXPECT_EQ(out.value().standard_output, text) << "reader " << reader;
  }
  auto read = primary_->open().value()->read_text();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), text);
}

// The capture's marker goes in by a swap: what the clipboard held comes back, and the clipboard is ours,
// whoever owned it before, with the marker offered to no other program (a clipboard manager would record
// it): only our own reads see it.
TEST_F(DesktopTest, ASwapGivesBackWhatTheClipboardHeldAndHoldsTheMarkerForUsAlone) {
  const std::string no_text = "The clipboard holds no text";
  struct Owner {
    const char* name;
    std::function<void()> take;
    std::string held;  // what the swap gives back, or the read's error
  };
  const Owner owners[] = {
      {"another program", [&] { offer_with_xclip("the user's text", "UTF8_STRING"); }, "the user's text"},
      {"this program", [&] { write_clipboard("our earlier reply"); }, "our earlier reply"},
      {"nobody",
       [] {
         // The owner's connection closes, and with it the selection.
         Display* gone = XOpenDisplay(nullptr);
         const Window window = XCreateSimpleWindow(gone, DefaultRootWindow(gone), 0, 0, 1, 1, 0, 0, 0);
         XSetSelectionOwner(gone, XInternAtom(gone, "CLIPBOARD", False), window, CurrentTime);
         XCloseDisplay(gone);
       },
       no_text},
  };
  for (const Owner& owner : owners) {
    owner.take();
    if (owner.held != no_text) {
      ASSERT_TRUE(clipboard_holds(owner.held)) << owner.name;
    }
    auto session = clipboard_->open();
    ASSERT_TRUE(session.ok());
    auto swapped = session.value()->swap_in_marker(MARKER);
    EXPECT_EQ(swapped.previous ? swapped.previous.value() : swapped.previous.error(), owner.held) << owner.name;
    EXPECT_TRUE(swapped.written.ok()) << owner.name;
    EXPECT_EQ(read_clipboard().value(), MARKER) << owner.name;
    auto targets = processes_->run("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    ASSERT_TRUE(targets.ok() && targets.value().succeeded()) << owner.name << ": the clipboard has an owner";
    EXPECT_THAT(targets.value().standard_output, Not(AnyOf(HasSubstr("STRING"), HasSubstr("TEXT"), HasSubstr("text/"))))
        << owner.name;
    auto as_text = processes_->run("xclip", {"-selection", "clipboard", "-o"});
    EXPECT_FALSE(as_text.ok() && as_text.value().succeeded() && !as_text.value().standard_output.empty())
        << owner.name << ": " << as_text.value().standard_output;
  }
  // A marker left there by an earlier capture stands for the text it replaced.
  write_clipboard("the user's text");
  ASSERT_TRUE(clipboard_->open().value()->swap_in_marker(MARKER).written.ok());
  auto again = clipboard_->open().value()->swap_in_marker("__PENDRA_SENTINEL_2__");
  EXPECT_EQ(again.previous ? again.previous.value() : again.previous.error(), "the user's text");
}

// Our own text is read without asking the server for a conversion, but only while the server still names
// us as its owner: a program that has just taken the clipboard is read at once, before GTK hears of it.
TEST_F(DesktopTest, AReadRightAfterAnotherProgramTookTheClipboardGetsTheirText) {
  write_clipboard("our text");
  const Atom clipboard_atom = XInternAtom(display_, "CLIPBOARD", False);
  const Window ours = XGetSelectionOwner(display_, clipboard_atom);
  offer_with_xclip("their text", "UTF8_STRING");
  ASSERT_TRUE(eventually([&] { return XGetSelectionOwner(display_, clipboard_atom) != ours; }));
  auto read = read_clipboard();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), "their text");
}

// A slow owner hands a large text over in chunks for longer than a stalled transfer is waited for: the read
// after a copy goes on while they keep coming and has the text whole; a plain read gives up at its limit.
TEST_F(DesktopTest, ACopiedTextThatComesInChunksForSecondsIsReadWhole) {
  std::string text;
  for (int chunk = 0; chunk < 60; ++chunk) text += fmt::format("{:02} ", chunk) + std::string(997, 'a' + chunk % 26);
  test::IncrOwner owner(text, 60, 100ms);  // about 6 s in all
  auto copied = clipboard_->open().value()->read_copied_text();
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_TRUE(copied.value() == text) << copied.value().size();  // not the text itself in a failure
  EXPECT_EQ(owner.finished(), 1);

  auto plain = read_clipboard();
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "The clipboard did not answer within 1000 ms");
}

// Read as a C string, the text would end at its first NUL, and a rewrite would replace all of it by a reply
// to its head.
TEST_F(DesktopTest, ATextWithNulBytesIsReadWhole) {
  const std::string text("abc\0def", 7);
  offer_with_xclip(text, "UTF8_STRING");
  EXPECT_TRUE(clipboard_holds(text));
  auto copied = clipboard_->open().value()->read_copied_text();
  EXPECT_EQ(copied ? copied.value() : copied.error(), text);
  auto swapped = clipboard_->open().value()->swap_in_marker(MARKER);
  EXPECT_EQ(swapped.previous ? swapped.previous.value() : swapped.previous.error(), text) << "put back whole";
  write_clipboard(text);
  EXPECT_EQ(xclip_output(), text);
}

TEST_F(DesktopTest, AnImageOnlyClipboardReadsAsAFailure) {
  offer_with_xclip("\x89PNG\r\n\x1a\n not really an image", "image/png");
  ASSERT_TRUE(eventually([&] {
    auto targets = processes_->run("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    return targets.ok() && targets.value().standard_output.find("image/png") != std::string::npos;
  }));
  auto read = read_clipboard();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "The clipboard holds no text");
  EXPECT_EQ(wait_for_clipboard_text(desktop_, true, MARKER), "");
}

TEST_F(DesktopTest, AnOwnerThatNeverAnswersDoesNotHangTheRead) {
  // A client that takes the clipboard and then never serves a request.
  Display* frozen = XOpenDisplay(nullptr);
  const Window window = XCreateSimpleWindow(frozen, DefaultRootWindow(frozen), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(frozen, XInternAtom(frozen, "CLIPBOARD", False), window, CurrentTime);
  XSync(frozen, False);

  auto read = read_clipboard();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "The clipboard did not answer within 1000 ms");
  // A copy's read waits longer, while a transfer moves; nothing moves here. A window manager's changes to
  // the properties of one of our windows are no transfer moving.
  GtkWidget* ours = gtk_->run([] {
    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(toplevel);
    return toplevel;
  });
  const Window our_window = gtk_->run([ours] { return gdk_x11_window_get_xid(gtk_widget_get_window(ours)); });
  std::atomic<bool> read_ended{false};
  std::thread window_manager([&] {
    Display* display = XOpenDisplay(nullptr);
    const Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    for (long step = 0; !read_ended; ++step) {
      XChangeProperty(display, our_window, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&step), 1);
      XFlush(display);
      std::this_thread::sleep_for(200ms);
    }
    XCloseDisplay(display);
  });
  const auto reading = std::chrono::steady_clock::now();
  auto copied = clipboard_->open().value()->read_copied_text();
  const auto waited = std::chrono::steady_clock::now() - reading;
  read_ended = true;
  window_manager.join();
  gtk_->run([ours] { gtk_widget_destroy(ours); });
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "The clipboard's text stopped coming for 5000 ms");
  EXPECT_LT(waited, 30s) << "waited as for a transfer that moves";

  XCloseDisplay(frozen);
  write_clipboard("after the frozen owner");
  EXPECT_TRUE(clipboard_holds("after the frozen owner"));
}

TEST_F(DesktopTest, AWriteTheBusyMainLoopDidNotAnswerInTimeNeverLandsLater) {
  write_clipboard("the user's text");
  // The GTK thread is held until the write has been given up on, however long that takes.
  std::promise<void> holding;
  std::promise<void> release;
  std::thread holder([&] {
    gtk_->run([&] {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();

  auto session = clipboard_->open();
  ASSERT_TRUE(session.ok());
  auto written = session.value()->write_text("__PENDRA_SENTINEL_2__");
  release.set_value();
  holder.join();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "The clipboard did not answer within 1000 ms");

  gtk_->run([] {});  // every task posted before this one has had its turn
  EXPECT_EQ(xclip_output(), "the user's text");
  EXPECT_EQ(read_clipboard().value(), "the user's text");
}

}  // namespace
}  // namespace pendra
