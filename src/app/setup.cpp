#include "app/setup.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>

#include "app/text_capture.h"
#include "core/diagnostics.h"
#include "core/hotkey.h"
#include "platform/image_decoder.h"

namespace pendra {
namespace {

constexpr std::string_view SHOW_ITEM = "show";
constexpr std::string_view QUIT_ITEM = "quit";

constexpr auto WELCOME_DELAY = std::chrono::seconds(1);
constexpr auto CONFLICT_DELAY = std::chrono::seconds(2);
// The welcome text always names the first default hotkey, whatever the actions hold, by the key's name
// on this keyboard: the stored "Option+P" is Alt+P here.
constexpr std::string_view WELCOME_HOTKEY = "Alt+P";

constexpr std::string_view ERROR_TITLE = "Pendra Error";

void show_and_focus_settings_window(const AppHandle& app) {
  if (auto window = main_window(app)) {
    window->show();
    window->set_focus();
  }
}

// A first run shows the settings window (with the onboarding wizard); later runs keep it hidden.
void prepare_settings_window(const AppHandle& app, bool onboarding_completed) {
  auto window = main_window(app);
  if (!window) return;
  if (onboarding_completed) {
    window->hide();
  } else {
    print_line("DEBUG: New user detected. Showing onboarding window.");
    window->show();
    window->set_focus();
  }
  // The handler lives inside the window, so it holds the window weakly.
  window->on_window_event([weak = std::weak_ptr<ShellWindow>(window)](WindowEvent& event) {
    if (auto target = weak.lock()) handle_window_close(*target, event);
  });
}

struct Registrations {
  std::uint64_t count = 0;
  std::vector<std::string> conflict_list;
};

// Every action's hotkey that parses; those the registrar refuses are listed.
Registrations register_action_hotkeys(HotkeyRegistrar& registrar, const std::vector<Action>& actions) {
  Registrations result;
  for (const Action& action : actions) {
    auto hotkey = parse_hotkey(action.hotkey);
    if (!hotkey) continue;
    auto registered = registrar.register_hotkey(hotkey.value());
    if (registered) {
      print_linef("DEBUG: Registered {}", action.hotkey);
      ++result.count;
    } else {
      print_linef("DEBUG: Failed to register hotkey {}: {}", action.hotkey, registered.error());
      // The notice tells the user which keys another program holds, in this keyboard's names.
      result.conflict_list.push_back(fmt::format("{} ({})", action.name, hotkey_in_key_names(action.hotkey)));
    }
  }
  return result;
}

Status start_notice_thread(const AppHandle& app, const SetupFacilities& facilities,
                           std::vector<std::string> conflict_list) {
  Status started = conflict_list.empty() ? facilities.start_thread([app] { show_welcome_notice(app); })
                                         : facilities.start_thread([app, conflicts = std::move(conflict_list)] {
                                             show_conflict_notice(app, conflicts);
                                           });
  if (!started) return fail(fmt::format("Failed to start the notice thread: {}", started.error()));
  return done();
}

Status start_receiver_thread(const AppHandle& app, const SetupFacilities& facilities,
                             std::unique_ptr<Runtime> runtime) {
  HotkeyChannel& channel = facilities.hotkeys->channel();
  // A thread's task must be copyable; the runtime moves on into the loop, which owns it from then on.
  auto handed_over = std::make_shared<std::unique_ptr<Runtime>>(std::move(runtime));
  Status started = facilities.start_thread(
      [app, &channel, handed_over] { hotkey_receiver_loop(app, channel, std::move(*handed_over)); });
  if (!started) return fail(fmt::format("Failed to start the hotkey receiver thread: {}", started.error()));
  return done();
}

}  // namespace

Status setup_app(const AppHandle& app, const SetupFacilities& facilities) {
  // The tray menu.
  auto menu =
      app.shell->create_menu({{std::string(SHOW_ITEM), "Configure...", true}, {std::string(QUIT_ITEM), "Quit", true}});
  if (!menu) return fail(fmt::format("Failed to create the tray menu: {}", menu.error()));

  // The tray image.
  auto image = decode_image(facilities.icon_file);
  if (!image) return fail(fmt::format("Failed to load icon: {}", image.error()));
  print_linef("DEBUG: Loaded Tray Icon (Source: icon.ico): {}x{}", image.value().width, image.value().height);

  // The window icon and the tray icon.
  if (auto window = main_window(app)) window->set_icon(image.value());
  Status tray =
      app.shell->create_tray_icon(image.value(), std::move(menu).value(), handle_tray_menu, handle_tray_click);
  if (!tray) return tray;

  // The settings window.
  AppState& state = app_state(app);
  const bool onboarding_completed = state.config.lock()->onboarding_completed;
  prepare_settings_window(app, onboarding_completed);

  // The settings lock is held across the migration, the registrar's creation, the registrations and the
  // start of the notice thread.
  std::unique_ptr<HotkeyRegistrar> registrar;
  std::uint64_t registered_hotkeys = 0;
  {
    auto config = state.config.lock();
    migrate_model(*config);

    print_line("DEBUG: Initializing Hotkey Manager...");
    auto created = facilities.hotkeys->create_registrar();
    if (!created) {
      print_linef("DEBUG: Failed to initialize the hotkey registrar: {}", created.error());
      app.shell->notify(ERROR_TITLE, "Failed to initialize Global Hotkeys. The app may not function correctly.");
      return done();
    }
    registrar = std::move(created).value();

    Registrations registrations = register_action_hotkeys(*registrar, config->actions);
    registered_hotkeys = registrations.count;
    Status notice = start_notice_thread(app, facilities, std::move(registrations.conflict_list));
    if (!notice) return notice;
  }

  // Each lock alone.
  state.metrics.lock()->registered_hotkeys = registered_hotkeys;
  *state.hotkey_manager.lock() = std::move(registrar);

  // The asynchronous runtime.
  auto runtime = facilities.runtimes->create();
  if (!runtime) {
    print_linef("DEBUG: Failed to initialize async runtime: {}", runtime.error());
    app.shell->notify(ERROR_TITLE, "Failed to initialize async runtime. Rewrites are unavailable.");
    return done();
  }

  // The hotkey receiver thread, which owns the runtime from now on.
  return start_receiver_thread(app, facilities, std::move(runtime).value());
}

void handle_tray_click(const AppHandle& app, const TrayIconEvent& event) {
  // Either edge of a left click counts; everything else is left to the tray's own menu.
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left) {
    show_and_focus_settings_window(app);
  }
}

void handle_tray_menu(const AppHandle& app, std::string_view item_id) {
  if (item_id == QUIT_ITEM) {
    if (!app.shell->request_exit(0)) app.shell->exit_now(0);
  } else if (item_id == SHOW_ITEM) {
    show_and_focus_settings_window(app);
  }
}

void handle_window_close(ShellWindow& window, WindowEvent& event) {
  // Closing only hides the window: its page and the page's state stay alive for the next show.
  if (event.kind != WindowEvent::Kind::close_requested) return;
  event.prevent_close = true;
  window.hide();
}

void show_welcome_notice(const AppHandle& app) {
  app.desktop->clock->sleep_for(WELCOME_DELAY);
  app.shell->notify(
      "Pendra is Running",
      fmt::format("Select text and press {} to polish it.\nClick the tray icon to configure.", WELCOME_HOTKEY));
}

void show_conflict_notice(const AppHandle& app, const std::vector<std::string>& conflict_list) {
  app.desktop->clock->sleep_for(CONFLICT_DELAY);
  app.shell->notify(
      "Pendra - Hotkey Conflicts Detected",
      fmt::format("Some hotkeys are already in use by other apps:\n\n{}\n\nPlease change them in Settings.",
                  fmt::join(conflict_list, "\n")));
}

}  // namespace pendra
