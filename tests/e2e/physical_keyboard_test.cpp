// The whole program on a nested X server (Xephyr) whose keyboard is a device of its own, not the XTEST
// device: keys typed at its window on the outer server reach the program as a user's physical keys would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;
using test::run_command;
using test::StubReply;
using ::testing::HasSubstr;

constexpr guint16 C_KEY = 54;

std::string output_of(const std::string& program, const std::vector<std::string>& arguments) {
  auto run = make_process_runner()->run(program, arguments);
  return run.ok() && run.value().succeeded() ? run.value().standard_output : "";
}

class PhysicalKeyboard : public ::testing::Test {
 protected:
  // Xephyr starts on the session's server, and everything after it (GTK, the program, xdotool) uses
  // Xephyr's display; only the user's keys go to the outer server, at Xephyr's window.
  static void SetUpTestSuite() {
    outer_ = std::getenv("DISPLAY");
    const auto number_file = std::filesystem::path(std::getenv("PENDRA_TEST_SESSION_DIR")) / "xephyr.display";
    xephyr_ = new test::ChildProcess(
        "/bin/sh",
        {"-c", "exec Xephyr -displayfd 3 -screen 1024x700 -nolisten tcp -noreset 3>\"$0\"", number_file.string()});
    ASSERT_TRUE(eventually([&] {
      return std::filesystem::exists(number_file) && test::read_file(number_file).find('\n') != std::string::npos;
    })) << "Xephyr did not start";
    const std::string number = test::read_file(number_file);
    std::string window;
    ASSERT_TRUE(eventually([&] {
      window = output_of("xdotool", {"search", "--name", "^Xephyr"});
      return !window.empty();
    }));
    test::focus_window(window.substr(0, window.find('\n')));
    setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    gtk_ = new test::GtkThread();
    stub_ = new test::ProviderStub(PENDRA_E2E_PROVIDER_PORT);
  }
  static void TearDownTestSuite() {
    delete stub_;
    delete gtk_;
    delete xephyr_;
  }

  // Keys typed by the user, at the outer server.
  static void type_at_xephyr(const std::string& xdotool_commands) {
    run_command("DISPLAY=" + outer_ + " xdotool " + xdotool_commands);
  }

  static std::string outer_;
  static test::ChildProcess* xephyr_;
  static test::GtkThread* gtk_;
  static test::ProviderStub* stub_;
};

std::string PhysicalKeyboard::outer_;
test::ChildProcess* PhysicalKeyboard::xephyr_ = nullptr;
test::GtkThread* PhysicalKeyboard::gtk_ = nullptr;
test::ProviderStub* PhysicalKeyboard::stub_ = nullptr;

TEST_F(PhysicalKeyboard, AltHeldThroughTheCopyStillCopiesWithControlOnly) {
  ASSERT_THAT(output_of("xinput", {"list", "--name-only"}), HasSubstr("Xephyr virtual keyboard"));
  test::store_api_key("openai_api_key", "sk-e2e-physical");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::TextField field(*gtk_);

  stub_->push(StubReply::json(test::openai_reply("Held Alt, rewritten.").dump()));
  field.select_all_of("a sentence typed with a slow hand");
  // Alt+P, and Alt held on until the field has seen the copy.
  type_at_xephyr("keydown alt key 33");
  ASSERT_TRUE(eventually([&] {
    const auto presses = field.letter_presses();
    return std::any_of(presses.begin(), presses.end(), [](const test::FieldKeyPress& p) { return p.keycode == C_KEY; });
  })) << program.output();
  type_at_xephyr("keyup alt");
  ASSERT_TRUE(eventually([&] { return field.text() == "Held Alt, rewritten."; })) << program.output();
  EXPECT_THAT(stub_->requests().back().body, HasSubstr("a sentence typed with a slow hand"));
  test::expect_copy_then_paste_with_control_only(field.letter_presses());
}

}  // namespace
}  // namespace pendra
