/*
 * Parses hotkey texts such as "Option+P" into modifier bits, a key code and an id, and rewrites
 * the alt-like words of a hotkey text as "Alt". Both functions split the text at every "+" and
 * trim each part. parse_hotkey also lowers each part and looks it up first in the modifier word
 * table, then in key_code.
 */
#include "core/hotkey.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/unicode.h"

namespace pendra {
namespace {

struct ModifierWord {
  std::string_view word;
  std::uint32_t bit;
};

// Several words share one bit, and the lookup compares lower-case words exactly.
constexpr std::array<ModifierWord, 9> MODIFIER_WORDS{{
    {"ctrl", modifier::CONTROL},
    {"control", modifier::CONTROL},
    {"shift", modifier::SHIFT},
    {"alt", modifier::ALT},
    {"option", modifier::ALT},
    {"meta", modifier::META},
    {"super", modifier::META},
    {"win", modifier::META},
    {"cmd", modifier::META},
}};

std::optional<std::uint32_t> modifier_bit(std::string_view word) {
  for (const auto& entry : MODIFIER_WORDS) {
    if (entry.word == word) return entry.bit;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> key_code(std::string_view name) {
  // Letters map to 19..44 ("a" 19, "z" 44) and digits to 5..14 ("0" 5, "9" 14).
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<std::uint8_t>(19 + (name[0] - 'a'));
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return static_cast<std::uint8_t>(5 + (name[0] - '0'));
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    // Only "f1".."f12" are accepted, as 160..171: "f01" is refused by the leading-zero check, and
    // "f0" and "f13" by the range.
    if (name[1] != '0' && number >= 1 && number <= 12) return static_cast<std::uint8_t>(159 + number);
  }
  return std::nullopt;
}

}  // namespace

Result<ParsedHotkey> parse_hotkey(std::string_view text) {
  std::uint32_t modifiers = 0;
  std::optional<std::uint8_t> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // When plus is npos the count runs past the end and substr takes the rest. An empty part, as
    // in "Ctrl++P" or a trailing "+", fails as "Unsupported key: ".
    const std::string piece = unicode_lower(unicode_trim(text.substr(start, plus - start)));
    if (auto bit = modifier_bit(piece)) {
      modifiers |= *bit;
    } else if (auto code = key_code(piece)) {
      // A later key replaces an earlier one, so "a+b" yields key b.
      key = code;
    } else {
      return fail(fmt::format("Unsupported key: {}", piece));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return fail("No key found");
  // META is exchanged for SUPER before the id is built. Example: "Cmd+P" gives modifiers 0x2000
  // and key 19 + 15 = 34, so the id is 0x2000 << 16 | 34 = 0x20000022.
  if (modifiers & modifier::META) modifiers = (modifiers & ~modifier::META) | modifier::SUPER;
  return ParsedHotkey{modifiers, *key, (modifiers << 16) | *key};
}

std::string hotkey_in_key_names(std::string_view text) {
  std::string named;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view part = text.substr(start, plus - start);
    const std::string word = unicode_trim(part);
    const std::string lower = unicode_lower(word);
    if (modifier_bit(lower) == modifier::ALT) {
      // The trimmed word is found inside the untrimmed part so its blanks are kept: " option "
      // becomes " Alt ".
      const std::size_t at = part.find(word);
      named.append(part.substr(0, at)).append("Alt").append(part.substr(at + word.size()));
    } else {
      named.append(part);
    }
    if (plus == std::string_view::npos) break;
    named += '+';
    start = plus + 1;
  }
  return named;
}

}  // namespace pendra
