// The physical X keys of the hotkey grammar's key codes (evdev code + 8, the US places).
#include <gtest/gtest.h>

#include <set>

#include "core/hotkey.h"
#include "platform/x11_keycodes.h"

namespace pendra {
namespace {

std::uint8_t keycode_of(const char* text) {
  return x11_keycode(parse_hotkey(text).value().key).value();
}

TEST(X11Keycodes, EachKeyNameIsItsUsKey) {
  struct Case {
    const char* key;
    std::uint8_t keycode;
  };
  const Case cases[] = {{"a", 38}, {"c", 54}, {"f", 41},  {"g", 42},   {"p", 33},   {"q", 24},
                        {"s", 39}, {"t", 28}, {"v", 55},  {"z", 52},   {"m", 58},   {"1", 10},
                        {"9", 18}, {"0", 19}, {"f1", 67}, {"f10", 76}, {"f11", 95}, {"f12", 96}};
  for (const Case& c : cases) EXPECT_EQ(keycode_of(c.key), c.keycode) << c.key;
}

TEST(X11Keycodes, EveryKeyOfTheGrammarHasItsOwnKeyAndNothingElseHasOne) {
  std::set<std::uint8_t> keycodes;
  std::size_t known = 0;
  for (int code = 0; code < 256; ++code) {
    auto keycode = x11_keycode(static_cast<std::uint8_t>(code));
    const bool in_grammar = (code >= 5 && code <= 14) || (code >= 19 && code <= 44) || (code >= 160 && code <= 171);
    EXPECT_EQ(keycode.has_value(), in_grammar) << code;
    if (keycode) {
      keycodes.insert(*keycode);
      ++known;
    }
  }
  EXPECT_EQ(known, 48u);
  EXPECT_EQ(keycodes.size(), 48u);
}

TEST(X11Keycodes, ModifierMasks) {
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Option+P").value().modifiers), 1u << 3);  // Mod1
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Ctrl+Shift+P").value().modifiers), (1u << 2) | 1u);
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Cmd+P").value().modifiers), 1u << 6);  // Mod4
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("P").value().modifiers), 0u);
}

}  // namespace
}  // namespace pendra
