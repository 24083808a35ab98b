// Placeholder until the text capture lands: reports every event it receives and acts on none.
#include "app/hotkey_receiver.h"

#include "app/diagnostics.h"

namespace pendra {

void hotkey_receiver_loop(AppHandle app, HotkeyChannel& channel, std::unique_ptr<Runtime> runtime) {
  (void)app;
  (void)runtime;
  print_line("DEBUG: Starting Hotkey Receiver Loop...");
  while (true) {
    const HotkeyEvent event = channel.pop();
    print_linef("DEBUG: Received Hotkey Event: {}", event.describe());
  }
}

}  // namespace pendra
