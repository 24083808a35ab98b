#pragma once
// How long a call waits for a Secret Service that does not answer. An unlock prompt on screen stops the
// clock: it is the user's to answer, however long that takes.

#include <chrono>

namespace pendra {

// Each program build links its own (secret_answer_limit.cpp): the program says 30 s; the build for
// end-to-end tests a short one, so that a test can outlast it.
std::chrono::seconds secret_service_answer_limit();

}  // namespace pendra
