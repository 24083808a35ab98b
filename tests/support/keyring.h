#pragma once
// The session's Secret Service (gnome-keyring, started by with-session) as a user's desktop treats it.

namespace pendra::test {

// Ends the running keyring daemon and starts a new one on the same keyring files, unlocked, as a restart
// of gnome-keyring does; returns once the new one owns the name. It serves until the test program ends.
void restart_keyring();

}  // namespace pendra::test
