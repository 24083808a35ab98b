// Copy and paste keystrokes on X11: XTest key events to the window that has the focus. Each program we know
// by its window's class has its own road (Ctrl+C and Ctrl+V for most; a terminal's own keys; in a terminal
// without a copy key, or an editor whose keys mean something else, its selection (PRIMARY) taken directly).
// A program we do not know that holds a pseudo-terminal gets no key at all: Ctrl+C could reach a job there.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include "platform/applescript.h"
#include "platform/desktop.h"
#include "platform/pseudo_terminal.h"
#include "platform/terminal_keys.h"
#include "platform/x11_errors.h"
#include "platform/x11_windows.h"

// Xlib last: its macro Status would shadow ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace pendra {
namespace {

// How long the user gets to let go of the hotkey's modifiers before they are released for them.
constexpr auto LET_GO_TIME = std::chrono::milliseconds(150);
constexpr auto LET_GO_POLL = std::chrono::milliseconds(10);

// A key by its symbol, and where it sits on a US keyboard (evdev code + 8) for a keymap that has no key for it.
struct Key {
  KeySym symbol;
  KeyCode usual;
};

constexpr Key CONTROL_KEY{XK_Control_L, 37};
constexpr Key SHIFT_KEY{XK_Shift_L, 50};
constexpr Key C_KEY{XK_c, 54};
constexpr Key V_KEY{XK_v, 55};
constexpr Key INSERT_KEY{XK_Insert, 118};
constexpr Key BACKSPACE_KEY{XK_BackSpace, 22};

struct Chord {
  std::vector<Key> modifiers;
  Key key;
};

// The keys of a copy by keystroke, or of a paste that has keys.
std::vector<Chord> chords_for(Keystroke keystroke, const ProgramRoad& road) {
  if (keystroke == Keystroke::copy) {
    if (road.copy == CopyRoad::control_shift) return {{{CONTROL_KEY, SHIFT_KEY}, C_KEY}};
    return {{{CONTROL_KEY}, C_KEY}};
  }
  switch (road.paste) {
    case PasteRoad::control_shift:
      return {{{CONTROL_KEY, SHIFT_KEY}, V_KEY}};
    case PasteRoad::shift_insert:
      return {{{SHIFT_KEY}, INSERT_KEY}};
    case PasteRoad::delete_then_insert:
      return {{{}, BACKSPACE_KEY}, {{SHIFT_KEY}, INSERT_KEY}};
    case PasteRoad::control:
    case PasteRoad::none:
      break;
  }
  return {{{CONTROL_KEY}, V_KEY}};
}

Result<std::string> read_text(Clipboard& selection) {
  auto session = selection.open();
  if (!session) return fail(session.error());
  return session.value()->read_text();
}

Status write_text(Clipboard& selection, const std::string& text) {
  if (auto written = write_to_clipboard(selection, text); !written) return fail(written.error().text);
  return done();
}

ProgramRoad road_of(Display* display, const ApplicationWindow& window) {
  const std::optional<int> client = local_client_process_of(display, window.id);
  return road_for(window.window_class, client && holds_pseudo_terminal_master(*client));
}

// Whether the window's client owns PRIMARY: a toolkit may own it through a hidden window of its own.
bool owns_primary(Display* display, XWindowId window) {
  const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
  return owner != None && same_client(display, owner, window);
}

bool contains(const std::vector<KeyCode>& codes, KeyCode code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The key that gives a symbol in the current keymap, first group first: applications bind copy to the
// symbol c, which a Dvorak layout puts on another key, while with "us,ru" the C key carries c in the first
// group and applications match it whichever group is active. A keymap without the symbol at all (a lone
// Russian layout) gets the key where a US keyboard has it. The map is read anew for each keystroke, since
// the connection never reads the events that announce a new one, and once for all of its keys.
class KeyFinder {
 public:
  explicit KeyFinder(Display* display) {
    XDisplayKeycodes(display, &min_code_, &max_code_);
    map_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code_), max_code_ - min_code_ + 1, &per_code_);
  }
  ~KeyFinder() {
    if (map_ != nullptr) XFree(map_);
  }
  KeyFinder(const KeyFinder&) = delete;
  KeyFinder& operator=(const KeyFinder&) = delete;

  KeyCode code_for(const Key& key) const {
    if (map_ == nullptr) return key.usual;
    for (int column = 0; column < per_code_; ++column) {
      for (int code = min_code_; code <= max_code_; ++code) {
        if (map_[(code - min_code_) * per_code_ + column] == key.symbol) return static_cast<KeyCode>(code);
      }
    }
    return key.usual;
  }

 private:
  int min_code_ = 0;
  int max_code_ = 0;
  int per_code_ = 0;
  KeySym* map_ = nullptr;
};

class XTestKeystrokes final : public KeystrokeSender {
 public:
  XTestKeystrokes(std::string display_name, Clipboard& clipboard, Clipboard& primary)
      : display_name_(std::move(display_name)), clipboard_(clipboard), primary_(primary) {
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
    // The focused window may be gone by the time it is asked about.
    if (display_ != nullptr) divert_x_errors(display_);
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
    return send_to(keystroke, focused_application_window(display_), held);
  }

  std::optional<FocusedWindow> focused_window() override {
    std::lock_guard lock(mutex_);
    if (display_ == nullptr) return std::nullopt;
    const std::optional<ApplicationWindow> focused = focused_application_window(display_);
    if (!focused) return std::nullopt;
    return FocusedWindow{focused->id, road_of(display_, *focused).copy != CopyRoad::control,
                         owns_primary(display_, focused->id)};
  }

  // The focus is looked at after the user has let go of the hotkey, right before the keys go out: the X
  // input focus itself, which is where they go.
  Result<Delivery> send_into(Keystroke keystroke, const FocusedWindow& window) override {
    std::lock_guard lock(mutex_);
    if (display_ == nullptr) return fail(missing_);
    const std::vector<KeyCode> held = wait_for_modifiers_released();
    const std::optional<ApplicationWindow> focused = input_focus_window(display_);
    if (!focused || focused->id != window.id) return Delivery::elsewhere;
    if (keystroke == Keystroke::paste) {
      const ProgramRoad road = road_of(display_, *focused);
      if (road.paste == PasteRoad::none) {
        // Nothing is typed; the text is where a middle click pastes it too.
        (void)give_primary_the_clipboard();
        return Delivery::no_keys;
      }
      // A selection taken from the window (by one made elsewhere) is gone from it: the paste would insert.
      if (!road.terminal && window.held_selection && !owns_primary(display_, window.id)) {
        return Delivery::selection_lost;
      }
    }
    Status sent = send_to(keystroke, focused, held);
    if (!sent) return fail(sent.error());
    return Delivery::typed;
  }

  bool return_focus(WindowId window, std::chrono::milliseconds limit) override {
    std::lock_guard lock(mutex_);
    if (display_ == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Word of a focus change: the manager's active window on the root, the window's own FocusIn, or its end.
    // Only the input focus itself ends the wait: a window manager may name the active window before moving it.
    const Window root = DefaultRootWindow(display_);
    XSelectInput(display_, root, PropertyChangeMask);
    XSelectInput(display_, window, FocusChangeMask | StructureNotifyMask);
    bool in_time = request_focus(display_, window);
    while (in_time) {
      const auto focused = input_focus_window(display_);
      if (focused && focused->id == window) break;
      // A window that has gone, or has been hidden, meanwhile will not take it.
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        in_time = false;
        break;
      }
      in_time = wait_for_event(deadline);
    }
    XSelectInput(display_, root, NoEventMask);
    XSelectInput(display_, window, NoEventMask);
    XSync(display_, True);  // drops the events this wait asked for
    return in_time;
  }

 private:
  // Takes the next event from the connection, waiting for it until the deadline; false once it has passed.
  bool wait_for_event(std::chrono::steady_clock::time_point deadline) {
    while (XPending(display_) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&connection, 1, static_cast<int>(left.count())) == 0) return false;
    }
    XEvent event{};
    XNextEvent(display_, &event);
    return true;
  }

  Status send_to(Keystroke keystroke, const std::optional<ApplicationWindow>& target,
                 const std::vector<KeyCode>& held) {
    constexpr ProgramRoad ORDINARY{CopyRoad::control, PasteRoad::control, false};
    const ProgramRoad road = target ? road_of(display_, *target) : ORDINARY;
    if (keystroke == Keystroke::copy && road.copy == CopyRoad::primary) return copy_selection_of(target->id);
    if (keystroke == Keystroke::paste && road.paste == PasteRoad::none) {
      return fail("No paste key is known for the focused window");
    }
    if (keystroke == Keystroke::paste && road.paste == PasteRoad::shift_insert) {
      // Shift+Insert pastes PRIMARY in a terminal: it gets what the clipboard holds, the text to paste.
      if (Status given = give_primary_the_clipboard(); !given) return given;
    }
    std::vector<KeyCode> still_held = held;
    for (const Chord& chord : chords_for(keystroke, road)) {
      press(chord, still_held);
      still_held.clear();  // the first chord let them go
    }
    return done();
  }

  Status give_primary_the_clipboard() {
    auto text = read_text(clipboard_);
    if (!text) return fail(text.error());
    return write_text(primary_, text.value());
  }

  // The copy without a copy key: what the user selected there is PRIMARY, owned by that program (its own
  // window, or a toolkit's hidden selection window), and goes to the clipboard as a copy would put it. When
  // it has no selection (PRIMARY is another program's, or ours from an earlier paste), nothing is copied, as
  // after a Ctrl+C with nothing selected.
  Status copy_selection_of(XWindowId terminal) {
    if (!owns_primary(display_, terminal)) return done();
    auto selected = read_text(primary_);
    if (!selected) return done();  // the terminal offers no text
    return write_text(clipboard_, selected.value());
  }

  // The chord's modifiers go down before the user's Alt (say) comes up, so the target never sees a lone Alt
  // tap (which opens the menu bar in some applications); then the held modifiers the chord does not use are
  // released, so it sees a plain Ctrl+C rather than Ctrl+Alt+C, or a bare "c" typed over the selection.
  // The events go out together and the server is waited for once, after the last: the caller's next step
  // (a clipboard read) then comes after the keystroke has reached the target.
  void press(const Chord& chord, const std::vector<KeyCode>& held) {
    const KeyFinder keys(display_);
    std::vector<KeyCode> modifiers;
    for (const Key& modifier : chord.modifiers) modifiers.push_back(keys.code_for(modifier));
    const KeyCode key = keys.code_for(chord.key);
    for (KeyCode code : modifiers) {
      if (!contains(held, code)) send_key(code, true);
    }
    for (KeyCode code : held) {
      if (!contains(modifiers, code)) send_key(code, false);
    }
    send_key(key, true);
    send_key(key, false);
    for (auto code = modifiers.rbegin(); code != modifiers.rend(); ++code) send_key(*code, false);
    XSync(display_, False);
  }

  void send_key(KeyCode code, bool press) { XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime); }

  // The keys on any modifier of the server's modifier map, read now, that are down: wherever the keymap
  // puts Alt or Super, those keys are among them.
  std::vector<KeyCode> held_modifiers() {
    std::array<char, 32> keys{};
    XQueryKeymap(display_, keys.data());
    std::vector<KeyCode> held;
    // With no key down at all (the usual case once the user has let go) the map need not be read.
    if (std::all_of(keys.begin(), keys.end(), [](char byte) { return byte == 0; })) return held;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (map == nullptr) return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[i];
      const bool down = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
      if (code != 0 && down && !contains(held, code)) held.push_back(code);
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
  Clipboard& clipboard_;
  Clipboard& primary_;
  Display* display_ = nullptr;
  std::string missing_;
};

}  // namespace

std::unique_ptr<KeystrokeSender> make_desktop_keystrokes(ProcessRunner& processes, Clipboard& clipboard,
                                                         Clipboard& primary) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return make_applescript_keystrokes(processes);
  return std::make_unique<XTestKeystrokes>(display, clipboard, primary);
}

}  // namespace pendra
