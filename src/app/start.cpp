#include "app/start.h"

#include "app/config.h"

namespace pendra {

int run() {
  // Until the window shell exists the program loads (or creates) the settings file and ends.
  AppConfig config = load_config();
  (void)config;
  return 0;
}

}  // namespace pendra
