// Placeholder until the setup hook lands: shows the settings window so that the page can be seen.
#include "app/setup.h"

namespace pendra {

Status setup_app(const AppHandle& app, const SetupFacilities&) {
  if (auto window = main_window(app)) {
    window->show();
    window->set_focus();
  }
  return done();
}

}  // namespace pendra
