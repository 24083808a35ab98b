// Whether the program accepts automation, fixed when it is built. This file stands alone so that the
// build for end-to-end tests can link its own copy that says yes.
#include "shell/automation_policy.h"

namespace pendra {

bool automation_allowed() {
  return PENDRA_AUTOMATION_ALLOWED;
}

}  // namespace pendra
