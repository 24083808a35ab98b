#pragma once
// Diagnostic lines on standard output ("DEBUG: ..." / "ERROR: ..."), one whole line per call.

#include <fmt/format.h>

#include <string_view>

namespace pendra {

// Writes the line and a line break in one call, so lines from several threads never interleave.
void print_line(std::string_view line);

template <class... Args>
void print_linef(fmt::format_string<Args...> format, Args&&... args) {
  print_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace pendra
