/*
 * Formats the shell's error texts for an unknown command and for a rejected command argument; the
 * second names the argument before the command.
 */
#include <fmt/format.h>

#include "core/shell.h"

namespace pendra {

std::string command_not_found_error(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

std::string command_argument_error(std::string_view command, std::string_view argument, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", argument, command, detail);
}

}  // namespace pendra
