#include "start.h"

#include <fmt/format.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ai/http_client.h"
#include "app/api_keys.h"
#include "app/app_handle.h"
#include "app/commands.h"
#include "app/config.h"
#include "app/setup.h"
#include "context/app_context.h"
#include "core/diagnostics.h"
#include "platform/desktop.h"
#include "platform/session_bus.h"
#include "platform/sized_thread.h"
#include "platform/x11_errors.h"
#include "shell/gtk_shell.h"

namespace pendra {
namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
constexpr int SEPARATELY_MAPPED_BYTES = 1024 * 1024;

// A fatal start-up failure: a message naming it on standard error, exit status 101.
[[noreturn]] void fail_start_up(std::string_view failure) {
  std::fflush(stdout);
  std::fputs(fmt::format("Pendra cannot start: {}\n", failure).c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

// The desktop layers; they live until the process ends, like the shell that reaches them.
struct DesktopParts {
  std::unique_ptr<ProcessRunner> processes;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<Clipboard> primary;
  std::unique_ptr<ClipboardWatch> clipboard_watch;
  std::unique_ptr<KeystrokeSender> keystrokes;
  std::unique_ptr<HotkeyFacility> hotkeys;
  std::unique_ptr<RuntimeFactory> runtimes;
  std::unique_ptr<Accessibility> accessibility;
  Desktop desktop;
};

AppContext build_context_on_its_thread() {
  std::optional<Result<AppContext>> built;
  auto started = run_on_sized_thread(CONTEXT_THREAD_STACK, [&built] { built.emplace(build_context()); });
  if (!started) fail_start_up(fmt::format("the context thread: {}", started.error()));
  if (!*built) fail_start_up(fmt::format("building the application context: {}", built->error()));
  return std::move(*built).value();
}

}  // namespace

int run() {
  DesktopParts parts;  // run() never returns: the process ends from within it

  // Replies (and the texts made from them) run to megabytes, and each rewrite frees its buffers on a
  // thread of its own. The C library would keep such freed blocks in that thread's arena, and raise its
  // own threshold for mapping blocks apart once one such is freed: resident memory would grow by a
  // reply's size with each large one. A fixed threshold keeps every block of a megabyte or more a
  // mapping of its own, given back to the system when it is freed.
  mallopt(M_MMAP_THRESHOLD, SEPARATELY_MAPPED_BYTES);

  // The window-shell application with its notification and URL-opening facilities.
  ShellBuilder builder;
  builder.with_notifications().with_url_opener();

  // The settings.
  AppConfig config = load_config();

  parts.processes = make_process_runner();
  parts.secrets = make_desktop_secret_store();

  // The one HTTP client.
  auto client = build_shared_http_client();
  if (!client) fail_start_up("the HTTP client cannot be built");

  // The shared state, in the shell's state registry, and the configured provider's key, read on a
  // thread of its own: the tray and the hotkeys never wait for the secure store.
  AppConfig loaded = config;
  config.api_key.reset();  // the live settings never hold a key
  auto state = std::make_shared<AppState>(std::move(config), std::map<std::string, std::string>{}, std::move(client));
  start_startup_key_read(state, std::move(loaded), *parts.secrets);
  builder.states().manage(std::move(state));

  // The command handler and the setup hook.
  builder.on_command(invoke_handler, command_queue);
  builder.on_setup([&parts](const AppHandle& app) {
    return setup_app(app, SetupFacilities{parts.hotkeys.get(), parts.runtimes.get()});
  });

  // The application context, on a thread with a large stack.
  AppContext context = build_context_on_its_thread();

  // The application and its event loop. The clipboard needs the display the shell opened.
  auto shell = builder.build(std::move(context), parts.desktop);
  if (!shell) fail_start_up(fmt::format("the window shell cannot be built: {}", shell.error()));
  end_on_lost_display();
  GtkShell* running = shell.value().get();
  watch_session_bus([running] {
    print_line("ERROR: Lost the connection to the session bus");
    (void)running->request_exit(1);
  });
  parts.clipboard = make_desktop_clipboard();
  parts.primary = make_desktop_primary_selection();
  parts.clipboard_watch = make_desktop_clipboard_watch();
  parts.keystrokes = make_desktop_keystrokes(*parts.processes, *parts.clipboard, *parts.primary);
  parts.hotkeys = make_desktop_hotkeys();
  parts.runtimes = make_runtime_factory();
  parts.accessibility = make_desktop_accessibility(*parts.processes);
  parts.desktop = Desktop{
      .clipboard = parts.clipboard.get(),
      .clipboard_watch = parts.clipboard_watch.get(),
      .keystrokes = parts.keystrokes.get(),
      .secrets = parts.secrets.get(),
      .processes = parts.processes.get(),
      .clock = &real_clock(),
      .accessibility = parts.accessibility.get(),
      .applescript_notices = false,
  };
  auto exit_code = shell.value()->run();
  if (!exit_code) fail_start_up(exit_code.error());
  // The quit road: the user's clipboard outlives the program where a clipboard manager runs.
  parts.clipboard->keep_after_exit();
  shell.value()->exit_now(exit_code.value());
}

}  // namespace pendra
