#pragma once
// What the core asks of the window shell. The GTK implementation lives in src/shell/; tests use fakes.
// Calls may come from any thread: the shell posts them to its main loop and does not wait for them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/state_registry.h"

namespace pendra {

struct AppHandle;

// The label of the settings window, the one window of the shell.
inline constexpr const char* MAIN_WINDOW_LABEL = "main";

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, red, green, blue, alpha
};

struct WindowEvent {
  enum class Kind { close_requested, other };
  Kind kind = Kind::other;
  // Set by a handler to keep the window from closing (close_requested only).
  bool prevent_close = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // Results of these are ignored everywhere in the core, so they return nothing.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void set_icon(const RgbaImage& image) = 0;
  // Sends an event with its JSON payload to the page in this window.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { down, up };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState button_state = ButtonState::up;
};

using MenuEventHandler = std::function<void(const AppHandle&, std::string_view item_id)>;
using TrayEventHandler = std::function<void(const AppHandle&, const TrayIconEvent&)>;

// A menu built from items, in order; opaque to the core.
class Menu {
 public:
  virtual ~Menu() = default;
};

// The value of a command's answer. Its object keys keep the order in which they were put in, all the
// way to the page (a settings record answers in the order of its fields).
using CommandValue = nlohmann::ordered_json;
// A command call from the page: one answer, a JSON value or an error text; nullopt = not handled.
using CommandAnswer = std::optional<Result<CommandValue>>;
using CommandHandler =
    std::function<CommandAnswer(const AppHandle&, std::string_view name, const nlohmann::json& arguments)>;
// Commands whose work can block on the desktop (the secure store, the hotkey thread) run off the main
// thread: this names the queue that runs a command, or gives nullopt for one answered on the main thread at
// once. The calls of one queue run one at a time, in the order the page made them, and each is answered
// when its work is done; the main loop goes on meanwhile.
using CommandQueueOf = std::function<std::optional<std::string_view>(std::string_view name)>;
using SetupHook = std::function<Status(const AppHandle&)>;

class Shell {
 public:
  virtual ~Shell() = default;
  virtual StateRegistry& states() = 0;
  // The webview window with this label, or null when none exists. Never creates one.
  virtual std::shared_ptr<ShellWindow> window(std::string_view label) = 0;
  // The notification facility: title and body, each shown as shown_text gives it (bounded); the result
  // is ignored by every caller.
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // Asks the event loop to exit with this code; fails when the request cannot be delivered.
  virtual Status request_exit(int code) = 0;
  // Runs the shell's clean-up and ends the process at once.
  [[noreturn]] virtual void exit_now(int code) = 0;

  virtual Result<std::unique_ptr<Menu>> create_menu(const std::vector<MenuItemSpec>& items) = 0;
  // The tray icon stays for the life of the process.
  virtual Status create_tray_icon(const RgbaImage& image, std::unique_ptr<Menu> menu, MenuEventHandler on_menu,
                                  TrayEventHandler on_icon) = 0;
};

// The shell's own error texts for command calls, shared by the dispatcher and the shell.
std::string command_not_found_error(std::string_view command);
std::string command_argument_error(std::string_view command, std::string_view argument, std::string_view detail);

}  // namespace pendra
