#pragma once
// The tray icon (an XEmbed system-tray icon that tells left from right clicks) and its GTK menu.
// Main thread only.

#include <memory>
#include <vector>

#include "core/shell.h"

namespace pendra {

Result<std::unique_ptr<Menu>> create_tray_menu(const std::vector<MenuItemSpec>& items);
Status create_tray_icon(const AppHandle& app, const RgbaImage& image, std::unique_ptr<Menu> menu,
                        MenuEventHandler on_menu, TrayEventHandler on_icon);

}  // namespace pendra
