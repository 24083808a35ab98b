#pragma once
// Our window shell over GTK 3 and WebKitGTK 4.1: the application, its main loop, its windows and
// what the page may call. Built once by start-up; lives until the process ends.

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "context/app_context.h"
#include "core/shell.h"
#include "shell/command_queues.h"
#include "shell/notifier.h"

namespace pendra {

class GtkShell;
class GtkShellWindow;

class ShellBuilder {
 public:
  ShellBuilder& with_notifications();
  ShellBuilder& with_url_opener();
  StateRegistry& states() { return states_; }
  ShellBuilder& on_command(CommandHandler handler, CommandQueueOf queue_of = nullptr);
  ShellBuilder& on_setup(SetupHook hook);
  // Connects to the X display and makes the event loop; fails when the display cannot be opened.
  // The desktop's interfaces may still be filled in until the loop runs.
  Result<std::unique_ptr<GtkShell>> build(AppContext context, const Desktop& desktop);

 private:
  friend class GtkShell;
  bool notifications_ = false;
  bool url_opener_ = false;
  StateRegistry states_;
  CommandHandler commands_;
  CommandQueueOf command_queue_of_;
  SetupHook setup_;
};

class GtkShell final : public Shell {
 public:
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  StateRegistry& states() override { return states_; }
  std::shared_ptr<ShellWindow> window(std::string_view label) override;
  void notify(std::string_view title, std::string_view body) override;
  Status request_exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  Result<std::unique_ptr<Menu>> create_menu(const std::vector<MenuItemSpec>& items) override;
  Status create_tray_icon(const RgbaImage& image, std::unique_ptr<Menu> menu, MenuEventHandler on_menu,
                          TrayEventHandler on_icon) override;

  // Main thread: creates the window of the context, hidden as its record says, then runs the setup
  // hook once. run() does this as soon as the loop is ready.
  Status launch();
  // Runs the event loop until an exit is asked for and returns its code, or the failure that
  // stopped the launch.
  Result<int> run();

  const AppHandle& handle() const { return handle_; }
  const AppContext& context() const { return context_; }
  std::shared_ptr<GtkShellWindow> find_window(std::string_view label);
  std::vector<std::shared_ptr<GtkShellWindow>> all_windows();
  bool has_notifications() const { return notifier_ != nullptr; }
  bool has_url_opener() const { return url_opener_; }
  // A program command from the page, for the registered handler: on the main thread, or on the worker of
  // the command's queue.
  CommandAnswer call_command(std::string_view name, const nlohmann::json& arguments);
  // The queue whose worker runs the command, or nullopt when it is answered on the main thread.
  std::optional<std::string_view> command_queue(std::string_view name) const;
  // Runs the job on the worker of the queue, after the jobs posted there before it.
  Status run_on_queue(std::string_view queue, std::function<void()> job);
  // Main thread: the window is gone.
  void forget_window(std::string_view label);

 private:
  friend class ShellBuilder;
  GtkShell(ShellBuilder&& builder, AppContext context, const Desktop& desktop);

  AppContext context_;
  StateRegistry states_;
  CommandHandler commands_;
  CommandQueueOf command_queue_of_;
  SetupHook setup_;
  bool url_opener_;
  std::unique_ptr<Notifier> notifier_;
  AppHandle handle_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  std::optional<std::string> launch_failure_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;
  // Last, so that its workers have ended before anything their jobs reach goes.
  CommandQueues command_queues_;
};

}  // namespace pendra
