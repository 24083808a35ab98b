/*
 * Converts UTF-8 texts with ICU. Lower-casing goes through an icu::UnicodeString and back.
 * Trimming and validation walk the UTF-8 bytes directly with ICU's code-point macros, where a code
 * point below zero marks a byte sequence that is not UTF-8. Each byte-walking function stops at
 * such a sequence: trimming halts there, validation fails there, and repair writes U+FFFD in its
 * place.
 */
#include "core/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace pendra {
namespace {

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ICU's U8_NEXT and U8_PREV are macros full of C casts, which GCC (unlike clang) counts against the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

// The code point that starts at offset, and the offset after it (invalid bytes: U_SENTINEL, one byte).
UChar32 code_point_at(std::string_view text, int32_t& offset) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  return c;
}

UChar32 code_point_before(std::string_view text, int32_t& offset) {
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, offset, c);
  return c;
}

#pragma GCC diagnostic pop

}  // namespace

std::string unicode_lower(std::string_view text) {
  // The root locale applies no language's special casing rules, so the result does not depend on
  // the process's default locale.
  return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string unicode_trim(std::string_view text) {
  int32_t begin = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (begin < size) {
    int32_t next = begin;
    UChar32 c = code_point_at(text, next);
    // An invalid sequence counts as text, not white space, so trimming never removes bytes it
    // cannot read.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = size;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = code_point_before(text, previous);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

bool is_valid_utf8(std::string_view text) {
  int32_t offset = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (offset < size) {
    // code_point_at moves offset forward by at least one byte, even past an invalid byte, so this
    // loop ends.
    if (code_point_at(text, offset) < 0) return false;
  }
  return true;
}

std::string valid_utf8(std::string_view text) {
  // Valid text is copied as it is, without the rebuild below.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  int32_t offset = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (offset < size) {
    const int32_t start = offset;
    // Example: "a\xFFb" becomes "a", then the three bytes of U+FFFD, then "b".
    if (code_point_at(text, offset) < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(offset - start)));
    }
  }
  return out;
}

}  // namespace pendra
