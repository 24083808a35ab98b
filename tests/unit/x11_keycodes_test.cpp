// The physical X keys of the hotkey grammar's key codes (evdev code + 8, the US places), and the X bits of
// its modifiers.
#include <gtest/gtest.h>

#include <set>

#include "core/hotkey.h"
#include "platform/x11_keycodes.h"

// Xlib last: its macro Status would shadow names above.
#include <X11/keysym.h>

namespace pendra {
namespace {

std::uint8_t keycode_of(const char* text) {
  // value() throws bad_optional_access if parsing or mapping fails, which fails the calling test.
  return x11_keycode(parse_hotkey(text).value().key).value();
}

TEST(X11Keycodes, EachKeyNameIsItsUsKey) {
  struct Case {
    const char* key;
    std::uint8_t keycode;
  };
  // F1..F10 run consecutively from 67, while F11 and F12 sit at 95 and 96, so no single offset
  // maps them.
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
    // The three ranges hold 10, 26 and 12 codes, 48 in all; only these may map.
    const bool in_grammar = (code >= 5 && code <= 14) || (code >= 19 && code <= 44) || (code >= 160 && code <= 171);
    EXPECT_EQ(keycode.has_value(), in_grammar) << code;
    if (keycode) {
      keycodes.insert(*keycode);
      ++known;
    }
  }
  EXPECT_EQ(known, 48u);
  // 48 distinct keycodes for 48 mapped codes shows that no two grammar keys share an X key.
  EXPECT_EQ(keycodes.size(), 48u);
}

TEST(X11Keycodes, ModifierMasks) {
  const X11ModifierBits usual;
  // The usual X masks are Shift bit 0, Control bit 2, Mod1 bit 3 and Mod4 bit 6.
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Option+P").value().modifiers, usual), 1u << 3);  // Mod1
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Ctrl+Shift+P").value().modifiers, usual), (1u << 2) | 1u);
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Cmd+P").value().modifiers, usual), 1u << 6);  // Mod4
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("P").value().modifiers, usual), 0u);
  // Num Lock's bit never appears in the result, because the hotkeys carry no Num Lock modifier.
  const X11ModifierBits moved{.alt = 1u << 5, .super = 1u << 7, .num_lock = 1u << 4};
  EXPECT_EQ(x11_modifier_mask(parse_hotkey("Ctrl+Alt+Win+P").value().modifiers, moved),
            (1u << 2) | (1u << 5) | (1u << 7));
}

// The modifiers' key symbols, as the server's modifier map lists them (Shift, Lock, Control, Mod1 .. Mod5).
TEST(X11Keycodes, AltSuperAndNumLockAreWhereTheModifierMapPutsThem) {
  constexpr unsigned MOD1 = 1u << 3, MOD2 = 1u << 4, MOD3 = 1u << 5, MOD4 = 1u << 6, MOD5 = 1u << 7;
  const std::vector<unsigned long> shift{XK_Shift_L, XK_Shift_R}, lock{XK_Caps_Lock}, control{XK_Control_L};
  const std::vector<unsigned long> alt{XK_Alt_L, XK_Meta_L}, num_lock{XK_Num_Lock}, super{XK_Super_L, XK_Hyper_L};
  const std::vector<unsigned long> level3{XK_ISO_Level3_Shift}, none;
  struct Case {
    const char* keymap;
    ModifierSymbols symbols;
    X11ModifierBits bits;
  };
  // Symbols fill eight slots in modifier-map order, and bits list alt, super and num_lock. Meta
  // alone counts as Alt, and Alt is chosen over Meta. When a modifier is missing, alt falls back
  // to Mod1, super to Mod4 and num_lock to 0.
  const Case cases[] = {
      {"the usual pc keymap", {shift, lock, control, alt, num_lock, none, super, level3}, {MOD1, MOD4, MOD2}},
      {"Alt moved to Mod3", {shift, lock, control, none, num_lock, alt, super, level3}, {MOD3, MOD4, MOD2}},
      {"Super on Mod3, Num Lock on Mod5", {shift, lock, control, alt, none, super, none, num_lock}, {MOD1, MOD3, MOD5}},
      {"Meta alone on Mod3", {shift, lock, control, none, none, {XK_Meta_R}, super, none}, {MOD3, MOD4, 0}},
      {"Alt first, Meta elsewhere", {shift, lock, control, {XK_Meta_L}, none, none, none, {XK_Alt_R}}, {MOD5, MOD4, 0}},
      {"no Alt, Super or Num Lock at all", {shift, lock, control, none, none, none, none, none}, {MOD1, MOD4, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(x11_modifier_bits(c.symbols), c.bits) << c.keymap;
}

}  // namespace
}  // namespace pendra
