// Placeholder until the tray lands.
#include "shell/tray.h"

namespace pendra {

Result<std::unique_ptr<Menu>> create_tray_menu(const std::vector<MenuItemSpec>&) {
  return std::unique_ptr<Menu>(std::make_unique<Menu>());
}

Status create_tray_icon(const AppHandle&, const RgbaImage&, std::unique_ptr<Menu>, MenuEventHandler,
                        TrayEventHandler) {
  return done();
}

}  // namespace pendra
