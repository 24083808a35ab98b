#pragma once
// The X keycodes of the US keys the tests press (evdev code + 8 on Xvfb's keymap; xdotool sends a number
// as that keycode), and the modifier bit that carries Alt there.

namespace pendra::test {

constexpr int P_KEY = 33;
constexpr int F_KEY = 41;
constexpr int G_KEY = 42;
constexpr int J_KEY = 44;
constexpr int K_KEY = 45;
constexpr unsigned ALT_MASK = 1u << 3;

}  // namespace pendra::test
