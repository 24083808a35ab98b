// System-wide hotkeys on X11: passive key grabs on the root window, read on a display connection and
// thread of the registrar's own.
#include <poll.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/polled_jobs.h"
#include "platform/posted_answer.h"
#include "platform/x11_errors.h"
#include "platform/x11_keycodes.h"

// Xlib last: its macro Status would shadow ours.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

namespace pendra {
namespace {

// A grab is a few round trips to the X server; this long is a server that has stopped answering.
constexpr auto READER_TIME_LIMIT = std::chrono::seconds(5);

struct Grab {
  KeyCode keycode = 0;
  std::uint32_t modifiers = 0;  // the grammar's bits: their X bits follow the modifier map
};

class X11HotkeyRegistrar final : public HotkeyRegistrar {
 public:
  static Result<std::unique_ptr<HotkeyRegistrar>> start(HotkeyChannel& channel) {
    auto jobs = PolledJobs::create();
    if (!jobs) return fail(jobs.error());
    std::unique_ptr<X11HotkeyRegistrar> registrar(new X11HotkeyRegistrar(channel, std::move(jobs).value()));
    std::promise<Status> opened;
    auto open_result = opened.get_future();
    try {
      registrar->reader_ = std::thread([raw = registrar.get(), &opened] { raw->read_events(opened); });
    } catch (const std::system_error& error) {
      return fail(fmt::format("Cannot start the hotkey thread: {}", error.what()));
    }
    Status ready = open_result.get();
    if (!ready) {
      registrar->reader_.join();
      return fail(ready.error());
    }
    return std::unique_ptr<HotkeyRegistrar>(std::move(registrar));
  }

  ~X11HotkeyRegistrar() override {
    if (!reader_.joinable()) return;
    jobs_->post([this] { stopping_ = true; });
    reader_.join();
  }

  X11HotkeyRegistrar(const X11HotkeyRegistrar&) = delete;
  X11HotkeyRegistrar& operator=(const X11HotkeyRegistrar&) = delete;

  // Both run on the reader thread, which makes every request of this display; the caller waits.
  Status register_hotkey(const ParsedHotkey& hotkey) override {
    return on_reader([this, hotkey] { return grab(hotkey); });
  }
  Status unregister_hotkey(const ParsedHotkey& hotkey) override {
    return on_reader([this, hotkey] { return ungrab(hotkey); });
  }

 private:
  X11HotkeyRegistrar(HotkeyChannel& channel, std::unique_ptr<PolledJobs> jobs)
      : channel_(channel), jobs_(std::move(jobs)) {}

  // The caller (the settings lock may be held) waits a bounded time: a reader stuck behind an X server
  // that does not answer fails the call, and the grab or ungrab it gave up on never happens later.
  template <class Work>
  Status on_reader(Work work) {
    auto answer = std::make_shared<PostedAnswer<Status>>();
    jobs_->post([answer, work] {
      if (answer->begin()) answer->give(work());
    });
    auto status = answer->await(READER_TIME_LIMIT, READER_TIME_LIMIT);
    if (!status) {
      return fail(fmt::format("The hotkey thread did not answer within {} seconds", READER_TIME_LIMIT.count()));
    }
    return std::move(*status);
  }

  // The reader thread.
  void read_events(std::promise<Status>& opened) {
    // The display's requests are made and answered on this thread only.
    record_x_errors_on_this_thread(&x_errors_);
    Status ready = open_display();
    const bool ok = ready.ok();
    opened.set_value(std::move(ready));
    if (!ok) return;

    pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {jobs_->fd(), POLLIN, 0}};
    while (true) {
      jobs_->run_posted();
      if (stopping_) break;
      // Replies to the jobs' requests may have brought events into Xlib's queue: take them all before
      // waiting on the connection again.
      handle_pending_events();
      poll(fds, 2, -1);  // an interrupted wait just goes round again
    }
    XCloseDisplay(display_);  // also ends every grab
  }

  Status open_display() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return fail(fmt::format("Cannot open the X display \"{}\"", XDisplayName(nullptr)));
    divert_x_errors(display_);
    root_ = DefaultRootWindow(display_);

    // The grab ends at once after each press (see handle_press), so the release reaches us only as a
    // raw XInput 2 event, which the server sends to every client that asks, grabbed or not.
    int event_base = 0;
    int error_base = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xinput_opcode_, &event_base, &error_base) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
      XCloseDisplay(display_);
      return fail(fmt::format("The X server \"{}\" has no XInput 2 extension", XDisplayName(nullptr)));
    }
    unsigned char mask[XIMaskLen(XI_RawKeyRelease)] = {};
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask events{XIAllMasterDevices, sizeof mask, mask};
    XISelectEvents(display_, root_, &events, 1);

    // A held hotkey then repeats as presses only, without a release between them.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    // That made this an XKB client, which the server sends MappingNotify only for the parts of the keymap
    // it asks about: the modifier map and the keys' symbols.
    constexpr unsigned long MAP_PARTS = XkbModifierMapMask | XkbKeySymsMask;
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbMapNotify, MAP_PARTS, MAP_PARTS);
    modifier_bits_ = read_x11_modifier_bits(display_);
    XSync(display_, False);
    x_errors_.clear();
    return done();
  }

  void handle_pending_events() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
  }

  // Before a grab changes anything, the server's news so far is taken in (a new modifier map, say).
  void catch_up() {
    XSync(display_, False);
    handle_pending_events();
    x_errors_.clear();
  }

  // A hotkey works whatever the state of Caps Lock and Num Lock: each is grabbed in every combination.
  std::set<unsigned> lock_variants() const {
    const unsigned num_lock = modifier_bits_.num_lock;
    return {0, LockMask, num_lock, LockMask | num_lock};
  }

  unsigned x_modifiers(const Grab& grab) const { return x11_modifier_mask(grab.modifiers, modifier_bits_); }

  void request_grabs(const Grab& grab) {
    for (unsigned locks : lock_variants()) {
      XGrabKey(display_, grab.keycode, x_modifiers(grab) | locks, root_, False, GrabModeAsync, GrabModeAsync);
    }
  }

  void request_ungrabs(const Grab& grab) {
    for (unsigned locks : lock_variants()) XUngrabKey(display_, grab.keycode, x_modifiers(grab) | locks, root_);
  }

  std::string grab_error_text(int error_code) {
    if (error_code == BadAccess) return "HotKey already grabbed by another application (X error BadAccess)";
    char text[256] = {};
    XGetErrorText(display_, error_code, text, sizeof text);
    return fmt::format("The X server refused the key grab: {}", text);
  }

  Status grab(const ParsedHotkey& hotkey) {
    // X accepts a second grab of the same keys by the same client without a word: hence our own set.
    if (grabs_.contains(hotkey.id)) return fail("HotKey already registered");
    const auto keycode = x11_keycode(hotkey.key);
    if (!keycode) return fail(fmt::format("Key code {} has no key on an X11 keyboard", hotkey.key));
    const Grab grab{*keycode, hotkey.modifiers};

    catch_up();
    request_grabs(grab);
    XSync(display_, False);  // a refusal has arrived by now
    if (!x_errors_.empty()) {
      std::string error = grab_error_text(x_errors_.front());
      request_ungrabs(grab);  // the variants we did get
      XSync(display_, False);
      x_errors_.clear();
      return fail(error);
    }
    grabs_.emplace(hotkey.id, grab);
    return done();
  }

  Status ungrab(const ParsedHotkey& hotkey) {
    catch_up();
    auto found = grabs_.find(hotkey.id);
    if (found == grabs_.end()) return fail("HotKey not registered");
    request_ungrabs(found->second);
    XSync(display_, False);
    x_errors_.clear();
    grabs_.erase(found);
    held_.erase(hotkey.id);
    return done();
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case KeyPress:
        handle_press(event.xkey);
        break;
      case KeyRelease:  // the key came up before the grab was ended
        handle_release(event.xkey.keycode);
        break;
      case MappingNotify:
        handle_mapping(event.xmapping);
        break;
      case GenericEvent:
        if (event.xcookie.extension == xinput_opcode_ && XGetEventData(display_, &event.xcookie)) {
          if (event.xcookie.evtype == XI_RawKeyRelease) {
            handle_release(static_cast<unsigned>(static_cast<const XIRawEvent*>(event.xcookie.data)->detail));
          }
          XFreeEventData(display_, &event.xcookie);
        }
        break;
      default:
        break;
    }
  }

  void handle_press(const XKeyEvent& key) {
    // The press turned the passive grab into an active grab of the whole keyboard, which would keep
    // the copy keystroke that follows from reaching the focused window. End it now: sent at once, the
    // request is long carried out when that keystroke comes, after the pause before the copy.
    XUngrabKeyboard(display_, CurrentTime);
    XFlush(display_);
    const unsigned modifiers = key.state & (ShiftMask | ControlMask | modifier_bits_.alt | modifier_bits_.super);
    for (const auto& [id, grab] : grabs_) {
      if (grab.keycode != key.keycode || x_modifiers(grab) != modifiers) continue;
      // A key held down repeats its press: only the first one counts.
      if (held_.insert(id).second) channel_.push({id, HotkeyEvent::State::pressed});
    }
  }

  void handle_release(unsigned keycode) {
    for (auto id = held_.begin(); id != held_.end();) {
      if (grabs_.at(*id).keycode == keycode) {
        channel_.push({*id, HotkeyEvent::State::released});
        id = held_.erase(id);
      } else {
        ++id;
      }
    }
  }

  // Grabs are made by key, so a new layout leaves them working; a move of Alt, Super or Num Lock to
  // another modifier needs them made again.
  void handle_mapping(XMappingEvent& mapping) {
    XRefreshKeyboardMapping(&mapping);
    if (mapping.request == MappingPointer) return;
    const X11ModifierBits bits = read_x11_modifier_bits(display_);
    if (bits == modifier_bits_) return;
    for (const auto& [id, grab] : grabs_) request_ungrabs(grab);
    modifier_bits_ = bits;
    for (const auto& [id, grab] : grabs_) request_grabs(grab);
    XSync(display_, False);
    x_errors_.clear();
  }

  HotkeyChannel& channel_;
  std::unique_ptr<PolledJobs> jobs_;
  std::thread reader_;

  // Reader thread only.
  Display* display_ = nullptr;
  Window root_ = 0;
  int xinput_opcode_ = 0;
  X11ModifierBits modifier_bits_;
  bool stopping_ = false;
  std::vector<int> x_errors_;            // error codes
  std::map<std::uint32_t, Grab> grabs_;  // by hotkey id
  std::set<std::uint32_t> held_;         // hotkeys pressed and not yet released
};

class X11HotkeyFacility final : public HotkeyFacility {
 public:
  Result<std::unique_ptr<HotkeyRegistrar>> create_registrar() override { return X11HotkeyRegistrar::start(channel_); }
  HotkeyChannel& channel() override { return channel_; }

 private:
  HotkeyChannel channel_;
};

}  // namespace

std::unique_ptr<HotkeyFacility> make_desktop_hotkeys() {
  return std::make_unique<X11HotkeyFacility>();
}

}  // namespace pendra
