#pragma once

namespace pendra {

// Lets several threads use Xlib (the hotkeys and keystrokes have display connections of their
// own). Must come before any other Xlib call of the process.
void enable_x11_threads();

}  // namespace pendra
