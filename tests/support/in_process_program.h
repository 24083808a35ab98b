#pragma once
// The program's own parts in the test's process, on the test's GTK thread: the shell with the settings
// window and its real page, the command handler, the shared state and the desktop's Linux layers. The
// test drives the page's side itself (as the page's scripts would) and presses hotkeys through the
// receiver's handler.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "platform/desktop.h"
#include "shell/gtk_shell.h"
#include "support/text_field.h"

namespace pendra::test {

class InProcessProgram {
 public:
  // The default settings with the first run behind them; "sk-cached" is the cached openai key. The
  // providers are at the test's base (support/provider_bases.h).
  explicit InProcessProgram(GtkThread& gtk);
  ~InProcessProgram();
  InProcessProgram(const InProcessProgram&) = delete;
  InProcessProgram& operator=(const InProcessProgram&) = delete;

  const AppHandle& handle() const { return shell_->handle(); }

  // Runs the body as an async function in the page: {"value": ...}, or {"error": text} when it threw.
  nlohmann::json page(const std::string& body);
  // A command call from the page.
  nlohmann::json invoke(const std::string& name, const nlohmann::json& arguments);
  // The page shows its loading view: it still waits for the key lookup of its load.
  bool page_loading();
  // The page has rendered its settings, its load done.
  bool page_loaded();
  // Pendra takes the clipboard with the text.
  void own_clipboard(const std::string& text);

 private:
  GtkThread& gtk_;
  std::unique_ptr<ProcessRunner> processes_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<Clipboard> primary_;
  std::unique_ptr<KeystrokeSender> keystrokes_;
  Desktop desktop_;
  std::unique_ptr<GtkShell> shell_;
};

}  // namespace pendra::test
