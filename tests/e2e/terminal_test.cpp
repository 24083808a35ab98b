// The whole program with a terminal emulator focused, a job running in it that records every SIGINT it gets:
// the hotkeys pressed with nothing selected, then a line of the job's output selected, rewritten, and the
// reply pasted at the job's prompt, which reads it. Ctrl+C never reaches the job, whatever keys each terminal
// copies and pastes with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::eventually;
using test::notification_log;
using test::run_command;
using test::StubReply;
using ::testing::HasSubstr;

constexpr const char* OUTPUT_LINE = "capture this line";
constexpr const char* NOTHING_SELECTED = "\"Please select some text first\"";

struct Terminal {
  const char* name;
  const char* window_class;
  std::vector<std::string> command;      // the job's script follows
  bool command_in_one_argument = false;  // the terminal takes the job as one text ("sh script")
};

class TerminalJob : public ::testing::TestWithParam<Terminal> {
 protected:
  static void SetUpTestSuite() { stub_ = new test::ProviderStub(PENDRA_E2E_PROVIDER_PORT); }
  static void TearDownTestSuite() { delete stub_; }

  void SetUp() override {
    processes_ = make_process_runner();
    dir_ = std::filesystem::path(std::getenv("PENDRA_TEST_SESSION_DIR")) / GetParam().name;
    std::filesystem::create_directories(dir_);
    // The job fills the screen with its output, then reads lines typed (or pasted) at it, as a shell
    // would at its prompt; a SIGINT leaves its mark and the job goes on. A read that fails with no
    // SIGINT before it is the end of its input (its terminal gone): the job ends, never spins.
    const std::string dir = dir_.string();
    test::write_file(dir_ / "job.sh", "trap 'echo INT >>" + dir + "/interrupted; interrupted=1' INT\n" +
                                          "i=0; while [ $i -lt 60 ]; do echo '" + OUTPUT_LINE +
                                          "'; i=$((i+1)); done\n" + ": >" + dir + "/ready\n" +
                                          "while :; do\n"
                                          "  interrupted=\n"
                                          "  if IFS= read -r line; then printf '%s\\n' \"$line\" >>" +
                                          dir +
                                          "/typed; elif [ -z \"$interrupted\" ]; then exit 0; fi\n"
                                          "done\n");
    std::vector<std::string> command = GetParam().command;
    if (GetParam().command_in_one_argument) {
      command.push_back("sh " + (dir_ / "job.sh").string());
    } else {
      command.insert(command.end(), {"sh", (dir_ / "job.sh").string()});
    }
    terminal_ = std::make_unique<test::ChildProcess>("/usr/bin/env", command);
  }

  std::string xdotool(const std::vector<std::string>& arguments) {
    auto run = processes_->run("xdotool", arguments);
    return run.ok() && run.value().succeeded() ? run.value().standard_output : "";
  }

  std::string primary_selection() {
    auto run = processes_->run("xclip", {"-selection", "primary", "-o"});
    return run.ok() && run.value().succeeded() ? run.value().standard_output : "";
  }

  // The terminal's window, shown, with the keyboard focus.
  std::string focus_terminal() {
    std::string window;
    EXPECT_TRUE(eventually([&] {
      window = xdotool({"search", "--onlyvisible", "--class", GetParam().window_class});
      return !window.empty() && std::filesystem::exists(dir_ / "ready");
    })) << "the terminal did not show the job's output";
    window = window.substr(0, window.find('\n'));
    run_command("xdotool windowfocus --sync " + window);
    return window;
  }

  // A triple click on the text of a line selects that line of the job's output (Eterm's ends at the click).
  void select_a_line(const std::string& window) {
    run_command("xdotool mousemove --window " + window + " 40 150 click --repeat 3 --delay 80 1");
    ASSERT_TRUE(eventually([&] { return primary_selection().find(OUTPUT_LINE) != std::string::npos; }))
        << "nothing selected";
  }

  std::size_t interruptions() const {
    return std::filesystem::exists(dir_ / "interrupted")
               ? test::occurrences(test::read_file(dir_ / "interrupted"), "INT")
               : 0;
  }
  std::string typed() const {
    return std::filesystem::exists(dir_ / "typed") ? test::read_file(dir_ / "typed") : std::string();
  }

  static test::ProviderStub* stub_;
  std::unique_ptr<ProcessRunner> processes_;
  std::filesystem::path dir_;
  std::unique_ptr<test::ChildProcess> terminal_;
};

test::ProviderStub* TerminalJob::stub_ = nullptr;

TEST_P(TerminalJob, HotkeysNeverInterruptTheJobAndTheSelectedOutputIsRewrittenAtItsPrompt) {
  test::store_api_key("openai_api_key", "sk-e2e-terminal");
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  const std::string window = focus_terminal();
  const std::size_t requests_before = stub_->requests().size();

  // Alt+F (readline's word key) and Alt+P with nothing selected: nothing is sent, and the job runs on.
  std::size_t refusals = test::occurrences(notification_log(), NOTHING_SELECTED);
  for (const char* key : {"alt+41", "alt+33"}) {
    run_command(std::string("xdotool key ") + key);
    ++refusals;
    ASSERT_TRUE(eventually([&] { return test::occurrences(notification_log(), NOTHING_SELECTED) == refusals; }))
        << program.output();
  }
  EXPECT_EQ(stub_->requests().size(), requests_before);

  // A line selected: it goes out, and the reply (with its line break) is pasted at the prompt, where the job
  // reads it.
  select_a_line(window);
  stub_->push(StubReply::json(test::openai_reply("rewritten in the terminal\n").dump()));
  run_command("xdotool key alt+33");
  ASSERT_TRUE(eventually([&] { return typed().find("rewritten in the terminal") != std::string::npos; }))
      << interruptions() << " SIGINTs, no reply\n"
      << typed() << "\nPRIMARY:" << primary_selection() << "\n"
      << program.output();
  ASSERT_EQ(stub_->requests().size(), requests_before + 1);
  const json body = json::parse(stub_->requests().back().body);
  EXPECT_THAT(body["messages"][1]["content"].get<std::string>(), HasSubstr(OUTPUT_LINE));
  EXPECT_EQ(typed(), "rewritten in the terminal\n");
  EXPECT_EQ(interruptions(), 0u) << "the job got SIGINT";
  std::printf("terminal %s: %zu SIGINTs, reply arrived\n", GetParam().name, interruptions());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalJob,
    ::testing::Values(
        // No copy key: the selection is PRIMARY, Shift+Insert pastes it.
        Terminal{"xterm", "xterm", {"xterm", "-geometry", "80x24+0+0", "-e"}},
        // VTE: Ctrl+Shift+C and Ctrl+Shift+V.
        Terminal{"lxterminal", "lxterminal", {"lxterminal", "--no-remote", "--geometry=80x24", "-e"}},
        // Debian's st, whose class is its terminal type.
        Terminal{"stterm", "st-256color", {"stterm", "-g", "80x24+0+0", "-e"}},
        Terminal{"mate_terminal",
                 "mate-terminal",
                 {"mate-terminal", "--disable-factory", "--geometry=80x24+0+0", "-e"},
                 true},
        Terminal{"sakura", "sakura", {"sakura", "-c", "80", "-r", "24", "-x"}, true},
        // No _NET_WM_PID; no copy key.
        Terminal{"eterm", "Eterm", {"Eterm", "-g", "80x24+0+0", "-e"}},
        // Ctrl+Shift+C and Ctrl+Shift+V; its Shift+Insert is no paste.
        Terminal{"cool_retro_term", "cool-retro-term", {"cool-retro-term", "-e"}}),
    [](const ::testing::TestParamInfo<Terminal>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace pendra
