/*
 * Implements the test fakes. Each fake appends to the shared EventLog or to its own call list,
 * hands back canned results or configured failures, and runs optional test hooks at set points.
 * FakeClipboard opens sessions that read and write its shared state under its mutex, and
 * FakeClipboardWatch turns waits without a change into fake-clock sleeps. FakeRuntime queues tasks
 * until run_all, and TestApp points a Desktop and an AppHandle at its own fakes.
 */
#include "support/fakes.h"

#include <fmt/format.h>

#include <cstdlib>

namespace pendra::test {

void EventLog::add(std::string entry) {
  // The hook runs before the lock is taken, so it can call entries() without deadlocking; at that
  // moment it sees the log without the new entry.
  if (on_add) on_add(entry);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> EventLog::entries() {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool EventLog::contains(const std::string& entry) {
  std::lock_guard lock(mutex_);
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

void EventLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void FakeWindow::show() {
  visible_ = true;
  log_.add("window.show");
}

void FakeWindow::hide() {
  visible_ = false;
  log_.add("window.hide");
}

void FakeWindow::set_focus() {
  log_.add("window.focus");
}

void FakeWindow::set_icon(const RgbaImage& image) {
  icon = image;
  log_.add("window.icon");
}

void FakeWindow::emit(std::string_view event, const nlohmann::json& payload) {
  emitted.emplace_back(std::string(event), payload);
  log_.add(fmt::format("emit {} {}", event, payload.dump()));
}

void FakeWindow::on_window_event(WindowEventHandler handler) {
  handlers_.push_back(std::move(handler));
}

WindowEvent FakeWindow::send(WindowEvent::Kind kind) {
  // Starts from the kind with the second field false and returns the event after every attached
  // handler has run, in the order they were attached.
  WindowEvent event{kind, false};
  for (auto& handler : handlers_) handler(event);
  return event;
}

std::shared_ptr<ShellWindow> FakeShell::window(std::string_view label) {
  // Only the main label resolves; a test that clears main gets nullptr for every label.
  if (label == MAIN_WINDOW_LABEL) return main;
  return nullptr;
}

void FakeShell::notify(std::string_view title, std::string_view body) {
  {
    std::lock_guard lock(mutex_);
    notices_.emplace_back(std::string(title), std::string(body));
  }
  log_.add(fmt::format("notify {}|{}", title, body));
  if (on_notify) on_notify(title, body);
}

std::vector<std::pair<std::string, std::string>> FakeShell::notices() {
  std::lock_guard lock(mutex_);
  return notices_;
}

Status FakeShell::request_exit(int code) {
  log_.add(fmt::format("exit request {}", code));
  // With fail_exit_request set, the request is logged but exit_code stays unset.
  if (fail_exit_request) return fail("the event loop is gone");
  exit_code = code;
  return done();
}

void FakeShell::exit_now(int code) {
  // A unit test must not end; tests of this road run it in a death test.
  std::exit(code);
}

Result<std::unique_ptr<Menu>> FakeShell::create_menu(const std::vector<MenuItemSpec>& items) {
  // A failure returns before logging, so a failed menu leaves no "menu" entry.
  if (fail_menu) return fail(*fail_menu);
  log_.add("menu");
  return std::unique_ptr<Menu>(std::make_unique<FakeMenu>(items));
}

Status FakeShell::create_tray_icon(const RgbaImage& image, std::unique_ptr<Menu> menu, MenuEventHandler on_menu,
                                   TrayEventHandler on_icon) {
  if (fail_tray) return fail(*fail_tray);
  log_.add("tray");
  tray_image = image;
  tray_menu = std::move(menu);
  tray_on_menu = std::move(on_menu);
  tray_on_icon = std::move(on_icon);
  return done();
}

class FakeClipboardSession final : public ClipboardSession {
 public:
  explicit FakeClipboardSession(FakeClipboard& clipboard) : clipboard_(clipboard) {}

  Result<std::string> read_text() override {
    std::optional<std::string> text;
    {
      std::lock_guard lock(clipboard_.mutex);
      // The read is counted and the text copied under the lock. The log entry and the after_read
      // hook run after the lock is released, so the hook may change text for the next read.
      clipboard_.reads++;
      text = clipboard_.text;
    }
    clipboard_.log_.add("clipboard.read");
    if (clipboard_.after_read) clipboard_.after_read(clipboard_);
    if (!text) return fail("The clipboard holds no text");
    return *text;
  }

  Status write_text(std::string_view text) override {
    std::lock_guard lock(clipboard_.mutex);
    clipboard_.log_.add(fmt::format("clipboard.write {}", text));
    // A failed write also empties the clipboard text and adds nothing to writes.
    if (clipboard_.fail_write) {
      clipboard_.text.reset();
      return fail(*clipboard_.fail_write);
    }
    clipboard_.writes.emplace_back(text);
    clipboard_.text = std::string(text);
    return done();
  }

 private:
  FakeClipboard& clipboard_;
};

Result<std::unique_ptr<ClipboardSession>> FakeClipboard::open() {
  if (fail_open) return fail(*fail_open);
  return std::unique_ptr<ClipboardSession>(std::make_unique<FakeClipboardSession>(*this));
}

std::uint64_t FakeClipboardWatch::changes() {
  std::lock_guard lock(mutex_);
  return changes_;
}

void FakeClipboardWatch::wait_for_change(std::uint64_t seen, std::chrono::nanoseconds limit) {
  if (during_wait) during_wait();
  // A change made earlier or by during_wait ends the wait at once. Otherwise the full limit is
  // slept on the fake clock, which moves its time forward.
  if (changes() == seen) clock_.sleep_for(limit);
}

void FakeClipboardWatch::owner_changed() {
  std::lock_guard lock(mutex_);
  ++changes_;
}

Status FakeKeystrokes::send(Keystroke keystroke) {
  sent.push_back(keystroke);
  // The keystroke is recorded in sent and logged even when its queued result then makes it fail.
  log_.add(keystroke == Keystroke::copy ? "keystroke.copy" : "keystroke.paste");
  Status result = done();
  if (!results.empty()) {
    result = results.front();
    results.pop_front();
  }
  if (result.ok() && effect) effect(keystroke);
  return result;
}

std::optional<FocusedWindow> FakeKeystrokes::focused_window() {
  return focus;
}

Result<Delivery> FakeKeystrokes::send_into(Keystroke keystroke, const FocusedWindow& window) {
  // A missing focus, or a focused window with a different id, counts as delivered elsewhere, and
  // no keystroke is sent.
  if (!focus || focus->id != window.id) {
    log_.add("keystroke.elsewhere");
    return Delivery::elsewhere;
  }
  // Only pastes can be refused; copies go through send and its queued results.
  if (keystroke == Keystroke::paste && refusal != Delivery::typed) {
    log_.add("keystroke.refused");
    return refusal;
  }
  Status result = send(keystroke);
  if (!result) return fail(result.error());
  return Delivery::typed;
}

bool FakeKeystrokes::return_focus(WindowId window, std::chrono::milliseconds) {
  log_.add(fmt::format("focus.return {}", window));
  // The time limit is ignored. When focus_returns is set, the window takes the focus at once;
  // otherwise focus is left as it was.
  if (focus_returns) focus = FocusedWindow{window, false};
  return focus_returns;
}

SecretResult<std::string> FakeSecretStore::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex);
  calls.push_back(fmt::format("read {}/{}", service, account));
  if (fail_all) return fail_with(*fail_all);
  auto found = items.find({std::string(service), std::string(account)});
  // An unknown service/account pair reports no_entry, as remove does too.
  if (found == items.end()) return fail_with(SecretError{SecretErrorKind::no_entry, {}});
  return found->second;
}

SecretResult<Done> FakeSecretStore::write(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(mutex);
  calls.push_back(fmt::format("write {}/{}", service, account));
  if (fail_all) return fail_with(*fail_all);
  items[{std::string(service), std::string(account)}] = std::string(secret);
  return Done{};
}

SecretResult<Done> FakeSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex);
  calls.push_back(fmt::format("remove {}/{}", service, account));
  if (fail_all) return fail_with(*fail_all);
  // erase returns the number of entries removed, so zero means the pair was absent.
  if (items.erase({std::string(service), std::string(account)}) == 0) {
    return fail_with(SecretError{SecretErrorKind::no_entry, {}});
  }
  return Done{};
}

Result<ProcessExit> FakeProcessRunner::run(const std::string& program, const std::vector<std::string>& arguments) {
  // The call is recorded before outcome runs, so the hook already sees it in calls; the lock is
  // not held while outcome runs.
  Call call{program, arguments, false};
  {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  if (outcome) return outcome(call);
  return ProcessExit{true, 0, {}, {}};
}

Status FakeProcessRunner::spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
  Call call{program, arguments, true};
  {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  if (outcome) {
    auto result = outcome(call);
    // For a detached spawn only a failing outcome matters; its ProcessExit value is discarded.
    if (!result) return fail(result.error());
  }
  return done();
}

Status FakeRegistrar::register_hotkey(const ParsedHotkey& hotkey) {
  log_.add(fmt::format("register {}", hotkey.id));
  // An id marked refused fails like one already held, without entering held.
  if (refused.count(hotkey.id)) return fail("HotKey already registered");
  // insert reports false for a duplicate, so registering the same id twice fails.
  if (!held.insert(hotkey.id).second) return fail("HotKey already registered");
  return done();
}

Status FakeRegistrar::unregister_hotkey(const ParsedHotkey& hotkey) {
  log_.add(fmt::format("unregister {}", hotkey.id));
  if (held.erase(hotkey.id) == 0) return fail("HotKey not registered");
  return done();
}

Result<std::unique_ptr<HotkeyRegistrar>> FakeHotkeyFacility::create_registrar() {
  log_.add("create registrar");
  // on_create runs before the failure check, so it runs even when creation is set to fail.
  if (on_create) on_create();
  if (fail_create) return fail(*fail_create);
  auto registrar = std::make_unique<FakeRegistrar>(log_);
  // Each new registrar gets a copy of refused as it stands now; later changes to the facility's
  // set do not reach it.
  registrar->refused = refused;
  // Points at the registrar the caller now owns, so it stays valid only while the caller keeps it.
  last_registrar = registrar.get();
  return std::unique_ptr<HotkeyRegistrar>(std::move(registrar));
}

void FakeRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::size_t FakeRuntime::run_all() {
  std::size_t ran = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t FakeRuntime::pending() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

Result<std::unique_ptr<Runtime>> FakeRuntimeFactory::create() {
  if (fail_create) return fail(*fail_create);
  auto runtime = std::make_unique<FakeRuntime>();
  // Valid only while the caller keeps the returned runtime.
  last_runtime = runtime.get();
  return std::unique_ptr<Runtime>(std::move(runtime));
}

TestApp::TestApp(AppConfig config, std::map<std::string, std::string> keys,
                 std::shared_ptr<const HttpClient> http_client) {
  // The AppState goes into the shell's registry. The Desktop and the handle hold only pointers to
  // this TestApp's members, so the TestApp must outlive any use of handle.
  shell.states().manage(std::make_shared<AppState>(std::move(config), std::move(keys), std::move(http_client)));
  desktop.clipboard = &clipboard;
  desktop.clipboard_watch = &clipboard_watch;
  desktop.keystrokes = &keystrokes;
  desktop.secrets = &secrets;
  desktop.processes = &processes;
  desktop.clock = &clock;
  desktop.accessibility = &accessibility;
  handle.shell = &shell;
  handle.desktop = &desktop;
}

}  // namespace pendra::test
