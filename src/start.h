#pragma once

namespace pendra {

// The program: builds the application and runs its event loop; returns the exit status.
int run();

}  // namespace pendra
