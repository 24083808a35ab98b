#pragma once
// Unicode helpers (ICU): full lower-casing and trimming of Unicode white space, on UTF-8 texts.

#include <string>
#include <string_view>

namespace pendra {

// Full Unicode lower-casing (U+212A KELVIN SIGN gives "k"); invalid bytes become U+FFFD.
std::string unicode_lower(std::string_view text);
// Removes Unicode white space (White_Space property) from both ends.
std::string unicode_trim(std::string_view text);
// Replaces byte sequences that are not UTF-8 by U+FFFD.
std::string valid_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace pendra
