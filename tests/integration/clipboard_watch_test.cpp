// The clipboard watch against a real X server (Xvfb): another program taking the CLIPBOARD is seen.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/desktop.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;

TEST(ClipboardWatch, SeesAnotherProgramTakeTheClipboard) {
  auto watch = make_desktop_clipboard_watch();
  ASSERT_TRUE(watch);
  for (const char* text : {"first copy", "second copy"}) {
    const std::uint64_t seen = watch->changes();
    // xclip stays in the background as the owner until the next one takes the clipboard from it.
    test::run_command(std::string("printf '") + text + "' | xclip -selection clipboard -i >/dev/null 2>&1");
    // Bounded only so that a broken watch fails rather than hangs; the change ends the wait.
    watch->wait_for_change(seen, 60s);
    EXPECT_GT(watch->changes(), seen) << text;
  }
}

}  // namespace
}  // namespace pendra
