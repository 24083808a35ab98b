# The tray icon file (icons/icon.ico) built into the program as a generated source of pendra_lib.
# Generated while configuring; a change to the icon re-runs the configure step of the next build.
set(PENDRA_TRAY_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(tray_icon_source ${PROJECT_BINARY_DIR}/generated/tray_icon_file.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PENDRA_TRAY_ICON})

file(READ ${PENDRA_TRAY_ICON} tray_icon_hex HEX)
string(LENGTH "${tray_icon_hex}" tray_icon_hex_length)
math(EXPR tray_icon_size "${tray_icon_hex_length} / 2")
# Sixteen bytes to a line keeps the generated file readable.
string(REPEAT "[0-9a-f]" 32 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " tray_icon_bytes "${tray_icon_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," tray_icon_bytes "${tray_icon_bytes}")

file(CONFIGURE OUTPUT ${tray_icon_source} @ONLY CONTENT [[
// Generated from icons/icon.ico by cmake/TrayIcon.cmake; do not edit.
#include "app/tray_icon_file.h"

namespace pendra {
namespace {

constexpr std::uint8_t TRAY_ICON_FILE[@tray_icon_size@] = {
    @tray_icon_bytes@
};

}  // namespace

std::span<const std::uint8_t> tray_icon_file() {
  return TRAY_ICON_FILE;
}

}  // namespace pendra
]])

list(APPEND PENDRA_GENERATED_SOURCES ${tray_icon_source})
