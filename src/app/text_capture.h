#pragma once
// The hotkey receiver: for each press of a registered hotkey, capture the selection and start a rewrite.

#include <memory>
#include <string>

#include "app/app_handle.h"
#include "core/runtime.h"
#include "platform/hotkeys.h"

namespace pendra {

// "__PENDRA_SENTINEL_{}__" with the wall clock in nanoseconds since 1970 (0 before it).
std::string capture_marker(std::chrono::system_clock::time_point now);

// One event of the channel, from the received line to the spawn of the rewrite (or the end of its road).
void handle_hotkey_event(const AppHandle& app, const HotkeyEvent& event, Runtime& runtime);

// The event as the receiver takes it: an exception ends only this event, with a line; the busy flag is
// given back and the next press works.
void receive_hotkey_event(const AppHandle& app, const HotkeyEvent& event, Runtime& runtime);

// The receiver thread's body: takes events from the channel for the life of the process.
[[noreturn]] void hotkey_receiver_loop(AppHandle app, HotkeyChannel& channel, std::unique_ptr<Runtime> runtime);

}  // namespace pendra
