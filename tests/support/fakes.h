#pragma once
// Fakes of the shell and desktop interfaces for unit tests, and TestApp that wires them into an
// AppHandle with a fresh AppState. Each fake records what was asked of it and can be told to fail.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/http_client.h"
#include "app/app_handle.h"
#include "core/runtime.h"
#include "platform/hotkeys.h"
#include "support/fake_clock.h"

namespace pendra::test {

// Everything the fakes were asked, in one ordered log ("window.show", "notify Pendra|Working...", ...),
// so tests can check the order of steps across fakes.
class EventLog {
 public:
  void add(std::string entry);
  std::vector<std::string> entries();
  bool contains(const std::string& entry);
  void clear();
  // Runs for every entry as it is added (outside the log's lock), so a test can look at the state of
  // things at the moment of a step.
  std::function<void(const std::string&)> on_add;

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeWindow final : public ShellWindow {
 public:
  explicit FakeWindow(EventLog& log) : log_(log) {}
  void show() override;
  void hide() override;
  void set_focus() override;
  void set_icon(const RgbaImage& image) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void on_window_event(WindowEventHandler handler) override;

  // Delivers a window event to the attached handlers, as the shell would.
  WindowEvent send(WindowEvent::Kind kind);
  bool visible() const { return visible_; }
  std::size_t handler_count() const { return handlers_.size(); }
  std::optional<RgbaImage> icon;
  std::vector<std::pair<std::string, nlohmann::json>> emitted;

 private:
  EventLog& log_;
  bool visible_ = false;
  std::vector<WindowEventHandler> handlers_;
};

class FakeMenu final : public Menu {
 public:
  explicit FakeMenu(std::vector<MenuItemSpec> menu_items) : items(std::move(menu_items)) {}
  std::vector<MenuItemSpec> items;
};

class FakeShell final : public Shell {
  EventLog& log_;  // first: the members below use it

 public:
  explicit FakeShell(EventLog& log) : log_(log) {}
  StateRegistry& states() override { return states_; }
  std::shared_ptr<ShellWindow> window(std::string_view label) override;
  void notify(std::string_view title, std::string_view body) override;
  Status request_exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  Result<std::unique_ptr<Menu>> create_menu(const std::vector<MenuItemSpec>& items) override;
  Status create_tray_icon(const RgbaImage& image, std::unique_ptr<Menu> menu, MenuEventHandler on_menu,
                          TrayEventHandler on_icon) override;

  // The window "main" (created by default; remove it to test the no-window roads).
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>(log_);
  std::vector<std::pair<std::string, std::string>> notices();
  // Runs inside notify, before it returns (to see the state at the moment of a notice).
  std::function<void(std::string_view, std::string_view)> on_notify;
  std::optional<int> exit_code;
  bool fail_exit_request = false;
  std::optional<std::string> fail_menu;
  std::optional<std::string> fail_tray;
  // What create_tray_icon was given.
  std::unique_ptr<Menu> tray_menu;
  MenuEventHandler tray_on_menu;
  TrayEventHandler tray_on_icon;
  std::optional<RgbaImage> tray_image;

 private:
  StateRegistry states_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> notices_;
};

// The clipboard: one text or nothing (an image only, say); opening and each operation can fail.
class FakeClipboard final : public Clipboard {
 public:
  explicit FakeClipboard(EventLog& log) : log_(log) {}
  Result<std::unique_ptr<ClipboardSession>> open() override;

  std::optional<std::string> text;  // nullopt: no text on the clipboard
  std::optional<std::string> fail_open;
  std::optional<std::string> fail_write;
  int reads = 0;
  std::vector<std::string> writes;
  // Runs after every read (for example to let a copy land after a few polls).
  std::function<void(FakeClipboard&)> after_read;
  std::mutex mutex;

 private:
  friend class FakeClipboardSession;
  EventLog& log_;
};

// Word of the clipboard owner's changes, which the test gives (owner_changed) as another application's copy
// would. A wait that no change ends sleeps its whole limit on the fake clock; one that a change ends costs
// no time.
class FakeClipboardWatch final : public ClipboardWatch {
 public:
  explicit FakeClipboardWatch(FakeClock& clock) : clock_(clock) {}
  std::uint64_t changes() override;
  void wait_for_change(std::uint64_t seen, std::chrono::nanoseconds limit) override;

  void owner_changed();
  // Runs as each wait begins (to let a copy land while the reader waits).
  std::function<void()> during_wait;

 private:
  FakeClock& clock_;
  std::mutex mutex_;
  std::uint64_t changes_ = 0;
};

// Keystrokes; a copy can be told to put a text on the clipboard, as the target application would.
class FakeKeystrokes final : public KeystrokeSender {
 public:
  explicit FakeKeystrokes(EventLog& log) : log_(log) {}
  Status send(Keystroke keystroke) override;
  std::optional<FocusedWindow> focused_window() override;
  Result<Delivery> send_into(Keystroke keystroke, const FocusedWindow& window) override;
  bool return_focus(WindowId window, std::chrono::milliseconds limit) override;

  std::optional<FocusedWindow> focus;     // the window with the focus; none: the desktop cannot tell
  bool focus_returns = true;              // a window given the focus back takes it
  Delivery refusal = Delivery::typed;     // other than typed: the focused window takes no paste, for this reason
  std::deque<Status> results;             // consumed one per keystroke; success when empty
  std::function<void(Keystroke)> effect;  // runs for each successful keystroke
  std::vector<Keystroke> sent;

 private:
  EventLog& log_;
};

class FakeSecretStore final : public SecretStore {
 public:
  SecretResult<std::string> read(std::string_view service, std::string_view account) override;
  SecretResult<Done> write(std::string_view service, std::string_view account, std::string_view secret) override;
  SecretResult<Done> remove(std::string_view service, std::string_view account) override;

  std::map<std::pair<std::string, std::string>, std::string> items;
  std::optional<SecretError> fail_all;  // every call fails with this
  std::vector<std::string> calls;       // "read pendra/openai_api_key", ...
  std::mutex mutex;
};

class FakeProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessExit> run(const std::string& program, const std::vector<std::string>& arguments) override;
  Status spawn_detached(const std::string& program, const std::vector<std::string>& arguments) override;

  struct Call {
    std::string program;
    std::vector<std::string> arguments;
    bool detached;
  };
  std::vector<Call> calls;
  std::function<Result<ProcessExit>(const Call&)> outcome;  // default: exits 0
  std::mutex mutex;
};

class FakeRegistrar final : public HotkeyRegistrar {
 public:
  explicit FakeRegistrar(EventLog& log) : log_(log) {}
  Status register_hotkey(const ParsedHotkey& hotkey) override;
  Status unregister_hotkey(const ParsedHotkey& hotkey) override;

  std::set<std::uint32_t> held;     // ids registered now
  std::set<std::uint32_t> refused;  // ids "another application" holds

 private:
  EventLog& log_;
};

class FakeHotkeyFacility final : public HotkeyFacility {
 public:
  explicit FakeHotkeyFacility(EventLog& log) : log_(log) {}
  Result<std::unique_ptr<HotkeyRegistrar>> create_registrar() override;
  HotkeyChannel& channel() override { return channel_; }

  std::optional<std::string> fail_create;
  std::set<std::uint32_t> refused;  // handed to the registrar it creates
  FakeRegistrar* last_registrar = nullptr;
  std::function<void()> on_create;  // runs inside create_registrar, before it answers

 private:
  EventLog& log_;
  HotkeyChannel channel_;
};

class FakeAccessibility final : public Accessibility {
 public:
  bool is_trusted() override { return trusted; }
  void open_settings() override { opened++; }
  bool trusted = true;
  int opened = 0;
};

// Runs spawned tasks when the test says so (run_all), on the test's thread.
class FakeRuntime final : public Runtime {
 public:
  void spawn(std::function<void()> task) override;
  std::size_t run_all();
  std::size_t pending();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

class FakeRuntimeFactory final : public RuntimeFactory {
 public:
  Result<std::unique_ptr<Runtime>> create() override;
  std::optional<std::string> fail_create;
  FakeRuntime* last_runtime = nullptr;
};

// An AppHandle over the fakes, with an AppState in the shell's registry (and no HTTP client unless given).
struct TestApp {
  explicit TestApp(AppConfig config = default_config(), std::map<std::string, std::string> keys = {},
                   std::shared_ptr<const HttpClient> http_client = nullptr);

  AppState& state() { return app_state(handle); }

  EventLog log;
  FakeClock clock;
  FakeShell shell{log};
  FakeClipboard clipboard{log};
  FakeClipboardWatch clipboard_watch{clock};
  FakeKeystrokes keystrokes{log};
  FakeSecretStore secrets;
  FakeProcessRunner processes;
  FakeHotkeyFacility hotkeys{log};
  FakeRuntimeFactory runtimes;
  FakeAccessibility accessibility;
  Desktop desktop;
  AppHandle handle;
};

}  // namespace pendra::test
