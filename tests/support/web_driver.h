#pragma once
// WebKit's WebDriver (WebKitWebDriver) attached to a running program that accepts automation: one
// session on its settings window, through which a test uses the real page as a user does. Elements
// are found by XPath; each operation waits (within the generous limit of eventually()) for an element
// that can take it, so tests wait on what the page shows, never on time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/running_program.h"
#include "support/waiting.h"

namespace pendra::test {

// From the program's start to the page on screen: 15-18 s were measured on a loaded machine.
inline constexpr std::chrono::seconds FIRST_PAINT{120};

// A TCP port on loopback that nothing listens on at the moment.
std::uint16_t free_loopback_port();

// "WEBKIT_INSPECTOR_SERVER=127.0.0.1:PORT": the variable by which WebKit opens the inspector server
// that the driver attaches to.
std::string inspector_server_variable(std::uint16_t port);

class WebDriver {
 public:
  // Starts the driver for the program's inspector server at the port and opens a session; the
  // session is absent (session_started() false) when none opened within the limit.
  explicit WebDriver(std::uint16_t inspector_port);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  bool session_started() const { return !session_.empty(); }

  // Whether an element matching the XPath is displayed; shows() waits for it, gone() for its absence.
  bool displayed(const std::string& xpath);
  bool shows(const std::string& xpath, std::chrono::seconds limit = patience);
  bool gone(const std::string& xpath);
  // Clicks the displayed element, or types the keys into it (at the end of its text).
  bool click(const std::string& xpath);
  bool type(const std::string& xpath, const std::string& keys);
  // Erases the field's text with Backspace, as a user would, and types the new text.
  bool replace(const std::string& xpath, const std::string& text);
  // A property of the first element that matches ("value", "checked"), or nullopt when none matches.
  std::optional<nlohmann::json> property(const std::string& xpath, const std::string& name);
  // What went wrong last, for failure messages.
  const std::string& last_error() const { return last_error_; }

 private:
  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
  std::optional<std::string> find(const std::string& xpath);
  bool on_element(const std::string& xpath, const std::string& operation, const nlohmann::json& body);

  std::uint16_t port_;
  std::unique_ptr<ChildProcess> driver_;
  std::string session_;
  std::string last_error_;
};

// A program that accepts automation, started with the settings (none: the file is left as it is),
// and a session on its settings window once it is ready for hotkeys.
struct DrivenProgram {
  explicit DrivenProgram(const std::string& path, const std::optional<nlohmann::json>& settings = std::nullopt);
  // Whether the program is ready for hotkeys and the page's session is open.
  bool start();
  // The program's output and the driver's last error, for failure messages.
  std::string failure() const;

  std::uint16_t port;
  std::unique_ptr<RunningProgram> program;
  std::unique_ptr<WebDriver> page;
};

// The XPath of a button, heading and so on by its whole visible text: //button[normalize-space()='Save'].
std::string with_text(const std::string& element, const std::string& text);

}  // namespace pendra::test
