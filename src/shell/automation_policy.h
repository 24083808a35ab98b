#pragma once
// Whether this build accepts remote control of its settings window by WebKit's WebDriver: only the
// build for end-to-end tests does, so that they drive the real page in the real window as a user would.

namespace pendra {

// Each program build links its own answer (automation_policy.cpp); the program itself says no.
bool automation_allowed();

}  // namespace pendra
