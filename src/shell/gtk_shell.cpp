/*
 * Builds and runs the GTK shell. The builder first sets process-wide GTK and WebKit settings,
 * opens the X display and marks the main thread, and only then makes the shell. run() installs
 * signal handlers and a high-priority idle that calls launch, then blocks in the main loop until
 * something quits it. launch makes the shared web context on first use, registers the window under
 * its label and runs the setup hook. The windows map is read and changed only under
 * windows_mutex_, while the loop, the web context and the exit code are touched from the main
 * loop's callbacks.
 */
#include "shell/gtk_shell.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>

#include "platform/main_loop.h"
#include "shell/automation.h"
#include "shell/automation_policy.h"
#include "shell/page_scheme.h"
#include "shell/pixbuf.h"
#include "shell/shell_window.h"
#include "shell/tray.h"
#include "shell/x11_threads.h"

namespace pendra {
namespace {

// Maps the configured cache model to WebKit's. document_viewer, and any value outside the enum,
// fall through to the document viewer model.
WebKitCacheModel cache_model(CacheModel model) {
  switch (model) {
    case CacheModel::document_browser:
      return WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
    case CacheModel::web_browser:
      return WEBKIT_CACHE_MODEL_WEB_BROWSER;
    case CacheModel::document_viewer:
      break;
  }
  return WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
}

// The web context all windows share: its data store (under the bundle identifier, in the user's
// data and cache directories, unless the window asks for a private one) and the page scheme.
WebKitWebContext* make_web_context(const AppContext& context) {
  WebKitWebsiteDataManager* data = nullptr;
  // With the default XDG directories a persistent store lands in ~/.local/share/<bundle id> and
  // ~/.cache/<bundle id>.
  if (context.window.persistent_data) {
    const std::string& id = context.identity.bundle_identifier;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir,
                                                    "base-cache-directory", cache_dir, nullptr));
    g_free(data_dir);
    g_free(cache_dir);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  // The new context keeps its own reference to the data manager, so the one from the constructor
  // is dropped here.
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context, cache_model(context.window.tuning.cache_model));
  register_page_scheme(web_context, context.page_files);
  return web_context;
}

}  // namespace

ShellBuilder& ShellBuilder::with_notifications() {
  notifications_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::with_url_opener() {
  url_opener_ = true;
  return *this;
}

// With a null queue_of, command_queue answers nullopt for every name, so every command runs on the
// main thread.
ShellBuilder& ShellBuilder::on_command(CommandHandler handler, CommandQueueOf queue_of) {
  commands_ = std::move(handler);
  command_queue_of_ = std::move(queue_of);
  return *this;
}

ShellBuilder& ShellBuilder::on_setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<GtkShell>> ShellBuilder::build(AppContext context, const Desktop& desktop) {
  enable_x11_threads();
  // Compositing costs a small static page start-up time and memory; WebKit reads this when the web
  // view is first made (no other thread runs yet). An explicit setting of the user's stays.
  if (!context.window.tuning.compositing) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  // Hotkeys, clipboard and keystrokes are X11's: under Wayland, too, the shell runs on XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname(context.identity.package_name.c_str());
  g_set_application_name(context.identity.product_name.c_str());
  // gtk_init_check returns false instead of exiting when no display opens, so the error can be
  // returned. With DISPLAY unset, for example, the message reads "cannot open the X display
  // (DISPLAY is not set)".
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(fmt::format("cannot open the X display {}", display && *display ? display : "(DISPLAY is not set)"));
  }
  // Marked after GTK is up, on the thread that called build; run_on_main then treats this thread
  // as GTK's.
  mark_main_thread();
  // The builder's handlers and states are moved into the shell, so the builder is spent
  // afterwards. new is used because the constructor is private, with only the builder as friend.
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(*this), std::move(context), desktop));
}

GtkShell::GtkShell(ShellBuilder&& builder, AppContext context, const Desktop& desktop)
    : context_(std::move(context)),
      states_(std::move(builder.states_)),
      commands_(std::move(builder.commands_)),
      command_queue_of_(std::move(builder.command_queue_of_)),
      setup_(std::move(builder.setup_)),
      url_opener_(builder.url_opener_),
      notifier_(builder.notifications_ ? std::make_unique<Notifier>(context_.identity.product_name) : nullptr),
      handle_{this, &desktop},
      loop_(g_main_loop_new(nullptr, FALSE)) {
  // The icon becomes the default for every window made later. GTK takes its own reference, so the
  // local one is released.
  if (GdkPixbuf* icon = pixbuf_from_image(context_.default_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
}

GtkShell::~GtkShell() {
  {
    // The windows are destroyed first, under the lock, while the web context they were made with
    // and the loop still exist.
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }
  // Stays null when launch never got as far as making the context, for example when run was never
  // called.
  if (web_context_) g_object_unref(web_context_);
  g_main_loop_unref(loop_);
}

std::shared_ptr<ShellWindow> GtkShell::window(std::string_view label) {
  return find_window(label);
}

std::shared_ptr<GtkShellWindow> GtkShell::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<GtkShellWindow>> GtkShell::all_windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<GtkShellWindow>> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  return all;
}

void GtkShell::forget_window(std::string_view label) {
  std::shared_ptr<GtkShellWindow> gone;  // released after the lock
  std::lock_guard lock(windows_mutex_);
  if (auto found = windows_.find(label); found != windows_.end()) {
    // Because gone is declared before the guard, the window is destroyed after the unlock, so its
    // destructor never runs with windows_mutex_ held.
    gone = std::move(found->second);
    windows_.erase(found);
  }
}

void GtkShell::notify(std::string_view title, std::string_view body) {
  // Without the notifications facility, notices are dropped silently.
  if (notifier_) notifier_->notify(std::string(title), std::string(body));
}

Status GtkShell::request_exit(int code) {
  // From another thread the quit is only posted, so done comes back before the loop has stopped.
  run_on_main([this, code] {
    exit_code_ = code;
    g_main_loop_quit(loop_);
  });
  return done();
}

void GtkShell::exit_now(int code) {
  // Nothing of the program's own is kept at exit; the threads still running end with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, so the stdio buffers are flushed by hand
  // first.
  std::_Exit(code);
}

Result<std::unique_ptr<Menu>> GtkShell::create_menu(const std::vector<MenuItemSpec>& items) {
  return create_tray_menu(items);
}

Status GtkShell::create_tray_icon(const RgbaImage& image, std::unique_ptr<Menu> menu, MenuEventHandler on_menu,
                                  TrayEventHandler on_icon) {
  return pendra::create_tray_icon(handle_, image, std::move(menu), std::move(on_menu), std::move(on_icon));
}

CommandAnswer GtkShell::call_command(std::string_view name, const nlohmann::json& arguments) {
  // With no handler the answer is nullopt, which the page call turns into a command-not-found
  // error.
  if (!commands_) return std::nullopt;
  return commands_(handle_, name, arguments);
}

std::optional<std::string_view> GtkShell::command_queue(std::string_view name) const {
  if (!command_queue_of_) return std::nullopt;
  return command_queue_of_(name);
}

Status GtkShell::run_on_queue(std::string_view queue, std::function<void()> job) {
  return command_queues_.post(queue, std::move(job));
}

Status GtkShell::launch() {
  const WindowRecord& record = context_.window;
  // Page files are keyed with a leading slash: a record page "index.html" must be present as
  // "/index.html".
  if (!context_.page_files.contains("/" + record.page)) {
    return fail(fmt::format("the page {} of the window \"{}\" is not among the page files", record.page, record.label));
  }
  // The web context and the automation hook are made once, on the first launch; a later launch
  // reuses both.
  if (!web_context_) {
    web_context_ = make_web_context(context_);
    if (automation_allowed()) accept_automation(web_context_, *this);
  }
  {
    std::lock_guard lock(windows_mutex_);
    // The lock is released before create, so the window is built without windows_mutex_ held.
    if (windows_.count(record.label)) return fail(fmt::format("a window \"{}\" exists already", record.label));
  }
  auto window = GtkShellWindow::create(*this, record, web_context_);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(record.label, std::move(window));
  }
  // The window stays registered even when the setup hook fails; the failure goes back to run's
  // idle callback, which quits the loop.
  if (!setup_) return done();
  auto setup = setup_(handle_);
  if (!setup) return fail(fmt::format("the setup hook failed: {}", setup.error()));
  return done();
}

Result<int> GtkShell::run() {
  // A stop from the session or the terminal takes the same road as "Quit".
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // The handler runs as a main-loop source, not in signal context, so it may touch loop_ and
    // exit_code_. The source stays installed, so a repeated signal simply quits again.
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto& shell = *static_cast<GtkShell*>(data);
          // A signal always ends the program with code 0.
          shell.exit_code_ = 0;
          g_main_loop_quit(shell.loop_);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // High priority, so launch runs ahead of other pending events once the loop starts. The idle
  // removes itself after one try, whether launch succeeded or not.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& shell = *static_cast<GtkShell*>(data);
        if (auto launched = shell.launch(); !launched) {
          // The failure is kept so that run returns it instead of the exit code once the loop
          // stops.
          shell.launch_failure_ = launched.error();
          g_main_loop_quit(shell.loop_);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(loop_);
  if (launch_failure_) return fail(*launch_failure_);
  return exit_code_;
}

}  // namespace pendra
