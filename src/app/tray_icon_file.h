#pragma once
// The tray icon file (icon.ico) built into the program.

#include <cstdint>
#include <span>

namespace pendra {

std::span<const std::uint8_t> tray_icon_file();

}  // namespace pendra
