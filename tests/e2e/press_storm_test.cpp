// The hotkey under load: a storm of presses while one rewrite waits for its reply is refused press by
// press, with no second request, no deadlock and no growth of the program's memory; and the next
// press after it rewrites as usual. The stand-in holds the reply until the program has taken in the
// whole storm (some 3 s), not for a fixed time, which a busy machine's slower storm could outlast.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "support/occurrences.h"
#include "support/process_memory.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"
#include "support/web_driver.h"

namespace pendra {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::openai_reply;
using test::StubReply;

constexpr std::size_t PRESSES = 200;
// Generous: the figure moves by allocator and library caches alone; a leak of what each refused press
// makes (a notice, a line, a hotkey event) grows it steadily with the presses.
constexpr long RESIDENT_MARGIN_KIB = 4 * 1024;

StubReply reply(const std::string& text) {
  return StubReply::json(openai_reply(text).dump());
}

TEST(PressStorm, PressesWhileARequestRunsAreRefusedAndTheNextPressRewrites) {
  test::GtkThread gtk;
  test::ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  test::store_api_key("openai_api_key", "sk-e2e-storm");
  test::DrivenProgram run(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(run.start()) << run.failure();
  test::RunningProgram& program = *run.program;
  // The settings page loads in its hidden window, and the program's memory grows by some MB once as it
  // does: the page is there before anything is measured.
  ASSERT_TRUE(run.page->shows(test::with_text("h3", "Automation Actions"), test::FIRST_PAINT)) << run.failure();
  test::TextField field(gtk);
  const auto pressed_events = [&] { return test::occurrences(program.output(), "state: Pressed }"); };
  const auto refusals = [] {
    return test::occurrences(test::notification_log(), "\"Already processing previous request. Please wait.\"");
  };

  // One rewrite first: what the first one sets up for good (the connection, the notice service) is
  // then not the storm's.
  stub.push(reply("Warmed up."));
  field.select_all_of("warm up");
  test::press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "Warmed up."; })) << program.output();

  long resident_before = 0;
  long resident_after = 0;
  // The storm: a press whose request the stand-in holds, then 200 presses in about 2 s. They come
  // after the copy keystroke of the first, which lets go of the Alt key it finds held.
  {
    test::HeldReply held(stub, reply("Rewritten once."));
    field.select_all_of("the sentence under the storm");
    test::press_option_p();
    ASSERT_TRUE(eventually([&] { return stub.requests().size() == 2; })) << program.output();
    resident_before = test::status_kib(program.pid(), "VmRSS");
    std::string keys;
    for (std::size_t i = 0; i < PRESSES; ++i) keys += " alt+33";
    // xdotool pauses between the key events of each combination, too: 3 ms make the storm's 2 s.
    test::run_command("xdotool key --delay 3" + keys);
    ASSERT_TRUE(eventually([&] { return pressed_events() == 2 + PRESSES; })) << pressed_events();
    EXPECT_TRUE(eventually([&] { return refusals() == PRESSES; })) << refusals();
    EXPECT_EQ(stub.requests().size(), 2u) << "one request for the storm";
    resident_after = test::status_kib(program.pid(), "VmRSS");
  }
  EXPECT_TRUE(eventually([&] { return field.text() == "Rewritten once."; })) << field.text();

  // No deadlock: the next press rewrites. And the storm left the program's memory as it was.
  stub.push(reply("After the storm."));
  field.select_all_of("the next sentence");
  test::press_option_p();
  EXPECT_TRUE(eventually([&] { return field.text() == "After the storm."; })) << program.output();
  EXPECT_EQ(stub.requests().size(), 3u);
  EXPECT_EQ(refusals(), PRESSES);
  EXPECT_LE(resident_after, resident_before + RESIDENT_MARGIN_KIB)
      << "VmRSS " << resident_before << " kB before, " << resident_after << " kB after";
  RecordProperty("vmrss_kib_before", static_cast<int>(resident_before));
  RecordProperty("vmrss_kib_after", static_cast<int>(resident_after));
}

}  // namespace
}  // namespace pendra
