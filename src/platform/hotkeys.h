#pragma once
// System-wide hotkeys: a registrar that grabs them and one process-wide channel of their events.

#include <cstdint>
#include <memory>
#include <string>

#include "core/blocking_queue.h"
#include "core/hotkey.h"
#include "core/result.h"

namespace pendra {

struct HotkeyEvent {
  enum class State { pressed, released };
  std::uint32_t id = 0;  // the id of the ParsedHotkey that was registered
  State state = State::pressed;

  // The facility's debug form, e.g. "HotKeyEvent { id: 65570, state: Pressed }".
  std::string describe() const;
};

using HotkeyChannel = BlockingQueue<HotkeyEvent>;

class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  // Fails when another client holds the keys, or this registrar already holds the hotkey.
  virtual Status register_hotkey(const ParsedHotkey& hotkey) = 0;
  virtual Status unregister_hotkey(const ParsedHotkey& hotkey) = 0;
};

class HotkeyFacility {
 public:
  virtual ~HotkeyFacility() = default;
  // Installs the process's handler; presses and releases then arrive on channel().
  virtual Result<std::unique_ptr<HotkeyRegistrar>> create_registrar() = 0;
  virtual HotkeyChannel& channel() = 0;
};

}  // namespace pendra
