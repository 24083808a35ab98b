#pragma once
// Reply bodies as text: the charset a "Content-Type" names, and decoding by it.

#include <string>
#include <string_view>

namespace pendra {

// The "charset" parameter of a Content-Type value ("text/plain; charset=\"ISO-8859-1\""), or "utf-8"
// when it names none.
std::string charset_of(std::string_view content_type);

// The bytes decoded by the charset into UTF-8, each undecodable sequence replaced by U+FFFD. A charset
// the converter does not know is read as UTF-8.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace pendra
