#pragma once
// The hotkey text grammar: "Option+P" and the like.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pendra {

namespace modifier {
inline constexpr std::uint32_t ALT = 0x1;
inline constexpr std::uint32_t CONTROL = 0x8;
inline constexpr std::uint32_t META = 0x40;
inline constexpr std::uint32_t SHIFT = 0x200;
inline constexpr std::uint32_t SUPER = 0x2000;
}  // namespace modifier

struct ParsedHotkey {
  std::uint32_t modifiers = 0;
  // A key on a US keyboard: "a".."z" 19..44, "0".."9" 5..14, "f1".."f12" 160..171.
  std::uint8_t key = 0;
  // modifiers << 16 | key; equal ids mean the same hotkey.
  std::uint32_t id = 0;
};

// Either the hotkey, or "Unsupported key: {}" / "No key found". No side effects; any thread.
Result<ParsedHotkey> parse_hotkey(std::string_view text);

// The hotkey text in the key names of this keyboard, for texts that tell the user which keys to press:
// a part "alt" or "option" (any letter case, blanks kept) reads "Alt"; every other part stays as written.
std::string hotkey_in_key_names(std::string_view text);

}  // namespace pendra
