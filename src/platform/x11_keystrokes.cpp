// Copy and paste keystrokes on X11: XTest key events of Control with the C or V key.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/applescript.h"
#include "platform/desktop.h"

// Xlib last: its macro Status would shadow ours.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace pendra {
namespace {

// Where the keys sit on a US keyboard (evdev code + 8), used when the current keymap has no key for them.
constexpr KeyCode USUAL_CONTROL_L_KEY = 37;
constexpr KeyCode USUAL_C_KEY = 54;
constexpr KeyCode USUAL_V_KEY = 55;

// How long the user gets to let go of the hotkey's modifiers before they are released for them.
constexpr auto LET_GO_TIME = std::chrono::milliseconds(150);
constexpr auto LET_GO_POLL = std::chrono::milliseconds(10);

class XTestKeystrokes final : public KeystrokeSender {
 public:
  explicit XTestKeystrokes(std::string display_name) : display_name_(std::move(display_name)) {
    XInitThreads();
    display_ = XOpenDisplay(display_name_.c_str());
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (display_ != nullptr && !XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
      missing_ = fmt::format("The X server {} has no XTEST extension", display_name_);
    } else if (display_ == nullptr) {
      missing_ = fmt::format("Cannot open the X display {}", display_name_);
    }
  }
  ~XTestKeystrokes() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XTestKeystrokes(const XTestKeystrokes&) = delete;
  XTestKeystrokes& operator=(const XTestKeystrokes&) = delete;

  Status send(Keystroke keystroke) override {
    std::lock_guard lock(mutex_);
    if (display_ == nullptr) return fail(missing_);
    const std::vector<KeyCode> held = wait_for_modifiers_released();
    const KeyCode control = keycode_for(XK_Control_L, USUAL_CONTROL_L_KEY);
    const KeyCode letter =
        keystroke == Keystroke::copy ? keycode_for(XK_c, USUAL_C_KEY) : keycode_for(XK_v, USUAL_V_KEY);
    // Control goes down before the user's Alt (say) comes up, so the target never sees a lone Alt tap
    // (which opens the menu bar in some applications), then the held modifiers are released, so it sees a
    // plain Ctrl+C rather than Ctrl+Alt+C, or a bare "c" typed over the selection.
    const bool control_held = std::find(held.begin(), held.end(), control) != held.end();
    if (!control_held) key(control, true);
    for (KeyCode code : held) {
      if (code != control) key(code, false);
    }
    key(letter, true);
    key(letter, false);
    key(control, false);
    return done();
  }

 private:
  // Each event waits until the server has processed it, so the caller's next step (a clipboard read) comes
  // after the keystroke has reached the target.
  void key(KeyCode code, bool press) {
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
  }

  // The key that gives the symbol in the current keymap, first group first: applications bind copy to the
  // symbol c, which a Dvorak layout puts on another key, while with "us,ru" the C key carries c in the first
  // group and applications match it whichever group is active. A keymap without the symbol at all (a lone
  // Russian layout) gets the key where a US keyboard has it. The map is read anew each time, since this
  // connection never reads the events that announce a new one.
  KeyCode keycode_for(KeySym symbol, KeyCode usual) {
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    if (map == nullptr) return usual;
    KeyCode found = 0;
    for (int column = 0; column < per_code && found == 0; ++column) {
      for (int code = min_code; code <= max_code; ++code) {
        if (map[(code - min_code) * per_code + column] == symbol) {
          found = static_cast<KeyCode>(code);
          break;
        }
      }
    }
    XFree(map);
    return found != 0 ? found : usual;
  }

  std::vector<KeyCode> held_modifiers() {
    std::array<char, 32> keys{};
    XQueryKeymap(display_, keys.data());
    std::vector<KeyCode> held;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (map == nullptr) return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[i];
      const bool down = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
      if (code != 0 && down && std::find(held.begin(), held.end(), code) == held.end()) held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
  }

  // The modifier keys still down after the user has had a moment to let go.
  std::vector<KeyCode> wait_for_modifiers_released() {
    const auto deadline = std::chrono::steady_clock::now() + LET_GO_TIME;
    std::vector<KeyCode> held = held_modifiers();
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(LET_GO_POLL);
      held = held_modifiers();
    }
    return held;
  }

  std::mutex mutex_;  // one keystroke at a time on the connection
  std::string display_name_;
  Display* display_ = nullptr;
  std::string missing_;
};

}  // namespace

std::unique_ptr<KeystrokeSender> make_desktop_keystrokes(ProcessRunner& processes) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return make_applescript_keystrokes(processes);
  return std::make_unique<XTestKeystrokes>(display);
}

}  // namespace pendra
