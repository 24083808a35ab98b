#pragma once
// Texts shown to people (notices, diagnostic lines) stay bounded: an error text can hold a whole reply
// body, and a notice of megabytes is unreadable and can cost the desktop connection that carries it.

#include <cstddef>
#include <string>
#include <string_view>

namespace pendra {

// The most bytes a shown text has, its cut mark included.
inline constexpr std::size_t SHOWN_TEXT_MAX_BYTES = 4096;
// Ends a text that was cut.
inline constexpr std::string_view CUT_MARK = "\xE2\x80\xA6 [truncated]";

// The text itself when it fits in SHOWN_TEXT_MAX_BYTES; otherwise its beginning, cut before a UTF-8
// character and followed by CUT_MARK, SHOWN_TEXT_MAX_BYTES bytes at most in all.
std::string shown_text(std::string_view text);

}  // namespace pendra
