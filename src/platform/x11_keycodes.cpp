/*
 * Maps the grammar's key codes to X keycodes and finds which X modifier bits carry Alt, Super and
 * Num Lock. A key code indexes a table of Linux input codes, which becomes an X keycode by adding
 * 8. The modifier bits come from the server's modifier map, read with each key's symbols, then
 * searched modifier by modifier; a search that finds nothing keeps the default of X11ModifierBits.
 * x11_modifier_mask then builds a grab's X mask from those bits.
 */
#include "platform/x11_keycodes.h"

#include <algorithm>
#include <initializer_list>

#include "core/hotkey.h"

// Xlib last: its macro Status would shadow names of ours.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace pendra {
namespace {

// X keycodes are the Linux input event codes shifted up by 8.
constexpr std::uint8_t EVDEV_TO_X = 8;

// Linux input event codes (linux/input-event-codes.h) of the keys, in the grammar's order.
constexpr std::array<std::uint8_t, 26> EVDEV_LETTERS = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a .. m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n .. z
};
constexpr std::array<std::uint8_t, 10> EVDEV_DIGITS = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // 0 .. 9
constexpr std::array<std::uint8_t, 12> EVDEV_FUNCTION_KEYS = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};

// The grammar's key codes: "a".."z" 19..44, "0".."9" 5..14, "f1".."f12" 160..171.
constexpr std::uint8_t FIRST_LETTER = 19;
constexpr std::uint8_t FIRST_DIGIT = 5;
constexpr std::uint8_t FIRST_FUNCTION_KEY = 160;

template <std::size_t N>
std::optional<std::uint8_t> lookup(const std::array<std::uint8_t, N>& table, std::uint8_t first, std::uint8_t key) {
  // For example "c", key 21: 21 - 19 = 2, table[2] = 46, giving keycode 54; key 45, just past "z",
  // gives 26, which is not below 26, so nullopt.
  if (key < first || key - first >= static_cast<int>(N)) return std::nullopt;
  return static_cast<std::uint8_t>(table[key - first] + EVDEV_TO_X);
}

constexpr int FIRST_MOD = 3;  // Mod1: the modifiers before it are Shift, Lock and Control
constexpr int MODIFIER_COUNT = 8;

// The bit of the first modifier from `first` on whose keys carry one of the symbols; `otherwise` when none does.
unsigned first_modifier_with(const ModifierSymbols& symbols, int first, std::initializer_list<KeySym> wanted,
                             unsigned otherwise) {
  for (int modifier = first; modifier < MODIFIER_COUNT; ++modifier) {
    const auto& keys = symbols[static_cast<std::size_t>(modifier)];
    for (KeySym symbol : wanted) {
      // The lowest matching modifier wins, so symbols on Mod1 return 1 << 3 = 8.
      if (std::find(keys.begin(), keys.end(), symbol) != keys.end()) return 1u << modifier;
    }
  }
  return otherwise;
}

}  // namespace

std::optional<std::uint8_t> x11_keycode(std::uint8_t key) {
  if (auto code = lookup(EVDEV_LETTERS, FIRST_LETTER, key)) return code;
  if (auto code = lookup(EVDEV_DIGITS, FIRST_DIGIT, key)) return code;
  return lookup(EVDEV_FUNCTION_KEYS, FIRST_FUNCTION_KEY, key);
}

X11ModifierBits x11_modifier_bits(const ModifierSymbols& symbols) {
  const X11ModifierBits usual;
  // Alt falls back to the modifier with Meta, and that to the usual Alt bit.
  const unsigned meta = first_modifier_with(symbols, FIRST_MOD, {XK_Meta_L, XK_Meta_R}, usual.alt);
  return {
      .alt = first_modifier_with(symbols, FIRST_MOD, {XK_Alt_L, XK_Alt_R}, meta),
      .super = first_modifier_with(symbols, FIRST_MOD, {XK_Super_L, XK_Super_R}, usual.super),
      .num_lock = first_modifier_with(symbols, 0, {XK_Num_Lock}, usual.num_lock),
  };
}

X11ModifierBits read_x11_modifier_bits(Display* display) {
  ModifierSymbols symbols;
  XModifierKeymap* map = XGetModifierMapping(display);
  // With no map the symbols stay empty and every bit takes its fallback.
  if (map == nullptr) return x11_modifier_bits(symbols);
  for (int modifier = 0; modifier < MODIFIER_COUNT; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is eight rows of max_keypermod keycodes each, and a zero is an empty slot.
      const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
      if (code == 0) continue;
      int per_code = 0;
      KeySym* keysyms = XGetKeyboardMapping(display, code, 1, &per_code);
      if (keysyms == nullptr) continue;
      auto& keys = symbols[static_cast<std::size_t>(modifier)];
      keys.insert(keys.end(), keysyms, keysyms + per_code);
      XFree(keysyms);
    }
  }
  XFreeModifiermap(map);
  return x11_modifier_bits(symbols);
}

unsigned x11_modifier_mask(std::uint32_t modifiers, const X11ModifierBits& bits) {
  unsigned mask = 0;
  if (modifiers & modifier::ALT) mask |= bits.alt;
  if (modifiers & modifier::CONTROL) mask |= ControlMask;
  if (modifiers & modifier::SHIFT) mask |= ShiftMask;
  if (modifiers & modifier::SUPER) mask |= bits.super;
  return mask;
}

}  // namespace pendra
