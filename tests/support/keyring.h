#pragma once
// The session's Secret Service (gnome-keyring, started by with-session) as a user's desktop treats it.

#include <sys/types.h>

#include <memory>

namespace pendra::test {

class ChildProcess;

// Ends the running keyring daemon and starts a new one on the same keyring files, unlocked, as a restart
// of gnome-keyring does; returns once the new one owns the name. It serves until the test program ends.
void restart_keyring();

// The same with the login collection left locked, as an auto-login desktop leaves it: reading an item
// then raises the unlock prompt (through the prompter below). Returns the new daemon's process id.
pid_t restart_keyring_locked();

// Whether any process owns the Secret Service's name on the session bus.
bool secret_service_on_bus();

// Whether that keyring daemon still runs and owns the Secret Service's name.
bool keyring_serves(pid_t daemon);

// The desktop's system prompter (gcr), on the session bus and the display, that shows the keyring's unlock
// prompts; the user's side of them.
class UnlockPrompter {
 public:
  UnlockPrompter();  // returns once it owns its name on the bus
  ~UnlockPrompter();

  // Whether an unlock prompt is on the screen.
  static bool showing();
  // The user types the login keyring's password into the prompt and presses Return.
  static void unlock();
  // The user presses Escape in the prompt, if one is still there.
  static void dismiss();

 private:
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace pendra::test
