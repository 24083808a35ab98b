#pragma once
// Whether a process is a terminal emulator: it holds the master side of a pseudo-terminal, whose slave
// is the terminal its job runs on.

namespace pendra {

// False also when the process's open files cannot be read (gone, or another user's).
bool holds_pseudo_terminal_master(int pid);

}  // namespace pendra
