/*
 * Finds the charset a Content-Type value names and decodes reply bytes by it into UTF-8 through an
 * ICU converter. Any failure to open a converter or to convert falls back to valid_utf8 on the raw
 * bytes, so the result is always UTF-8.
 */
#include "ai/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "core/unicode.h"

namespace pendra {
namespace {

// Only space and tab are trimmed; other whitespace stays part of a name or value.
constexpr std::string_view WHITESPACE = " \t";

std::string_view trim(std::string_view text) {
  const auto begin = text.find_first_not_of(WHITESPACE);
  // An empty or all-blank text gives an empty view.
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(WHITESPACE);
  return text.substr(begin, end - begin + 1);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct ConverterDeleter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

// The media type before the first ';' is never read; the first parameter named charset with a
// nonempty value wins. Example: "text/html; Charset = \"utf-16\"" trims to the name "Charset",
// which matches case-insensitively, and the value "\"utf-16\"" gives "utf-16".
std::string charset_of(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view parameter =
        content_type.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && equals_ignoring_ascii_case(trim(parameter.substr(0, equals)), "charset")) {
      std::string_view value = trim(parameter.substr(equals + 1));
      // One pair of surrounding quotes is removed; a lone '"' has size 1 and stays.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      // "charset=" or "charset=\"\"" is skipped, and the search goes on to later parameters.
      if (!value.empty()) return std::string(value);
    }
    start = end;
  }
  return "utf-8";
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterDeleter> converter(ucnv_open(std::string(charset).c_str(), &status));
  // A converter that is UTF-8 is not used for a round trip; the bytes go straight to valid_utf8.
  if (U_FAILURE(status) || !converter || ucnv_getType(converter.get()) == UCNV_UTF8) return valid_utf8(bytes);
  // The default callback substitutes U+FFFD for what does not decode.
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) return valid_utf8(bytes);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace pendra
