#pragma once
// Where the hotkey grammar's keys and modifiers sit on an X11 keyboard.

#include <cstdint>
#include <optional>

namespace pendra {

// The X keycode of the physical key that carries the key's name on a US keyboard (the Linux evdev
// code + 8), whatever layout is active; none for a code outside the grammar.
std::optional<std::uint8_t> x11_keycode(std::uint8_t key);

// The X modifier mask of the grammar's modifier bits: ALT Mod1, CONTROL Control, SHIFT Shift, SUPER Mod4.
unsigned x11_modifier_mask(std::uint32_t modifiers);

}  // namespace pendra
