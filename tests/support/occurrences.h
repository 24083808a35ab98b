#pragma once
// How often a piece of text (a program's line, a notice) appears in what was collected.

#include <cstddef>
#include <string_view>

namespace pendra::test {

// The non-overlapping occurrences of the piece in the text.
std::size_t occurrences(std::string_view text, std::string_view piece);

}  // namespace pendra::test
