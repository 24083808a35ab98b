#include "platform/x11_keycodes.h"

#include <X11/X.h>

#include <array>

#include "core/hotkey.h"

namespace pendra {
namespace {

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
  if (key < first || key - first >= static_cast<int>(N)) return std::nullopt;
  return static_cast<std::uint8_t>(table[key - first] + EVDEV_TO_X);
}

}  // namespace

std::optional<std::uint8_t> x11_keycode(std::uint8_t key) {
  if (auto code = lookup(EVDEV_LETTERS, FIRST_LETTER, key)) return code;
  if (auto code = lookup(EVDEV_DIGITS, FIRST_DIGIT, key)) return code;
  return lookup(EVDEV_FUNCTION_KEYS, FIRST_FUNCTION_KEY, key);
}

unsigned x11_modifier_mask(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & modifier::ALT) mask |= Mod1Mask;
  if (modifiers & modifier::CONTROL) mask |= ControlMask;
  if (modifiers & modifier::SHIFT) mask |= ShiftMask;
  if (modifiers & modifier::SUPER) mask |= Mod4Mask;
  return mask;
}

}  // namespace pendra
