#pragma once
// Where the hotkey grammar's keys and modifiers sit on an X11 keyboard.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace pendra {

// The X keycode of the physical key that carries the key's name on a US keyboard (the Linux evdev
// code + 8), whatever layout is active; none for a code outside the grammar.
std::optional<std::uint8_t> x11_keycode(std::uint8_t key);

// Which of the X modifier bits carry Alt, Super and Num Lock: the server's modifier map decides, and a
// keymap may put Alt elsewhere than on Mod1.
struct X11ModifierBits {
  unsigned alt = 1u << 3;    // Mod1
  unsigned super = 1u << 6;  // Mod4
  unsigned num_lock = 0;     // none
  bool operator==(const X11ModifierBits&) const = default;
};

// The key symbols of every key on each of the eight modifiers, in the server's order: Shift, Lock,
// Control, Mod1 .. Mod5.
using ModifierSymbols = std::array<std::vector<unsigned long>, 8>;

// Alt is the first of Mod1 .. Mod5 with Alt_L or Alt_R, else the first with Meta_L or Meta_R; Super the
// first with Super_L or Super_R; Num Lock the modifier with Num_Lock. One that is missing keeps its usual bit
// (Num Lock: none).
X11ModifierBits x11_modifier_bits(const ModifierSymbols& symbols);

// The server's modifier map, read now.
X11ModifierBits read_x11_modifier_bits(_XDisplay* display);

// The X modifier mask of the grammar's modifier bits: CONTROL Control, SHIFT Shift, ALT and SUPER where the
// bits say.
unsigned x11_modifier_mask(std::uint32_t modifiers, const X11ModifierBits& bits);

}  // namespace pendra
