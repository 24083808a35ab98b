/*
 * Finds the shared AppState and the "main" window through the handle's shell.
 */
#include "app/app_handle.h"

namespace pendra {

AppState& app_state(const AppHandle& app) {
  return *app.shell->states().get<AppState>();
}

std::shared_ptr<ShellWindow> main_window(const AppHandle& app) {
  return app.shell->window(MAIN_WINDOW_LABEL);
}

}  // namespace pendra
