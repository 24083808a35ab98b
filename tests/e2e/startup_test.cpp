// with-session: --tray
// The whole program on a first run, under Xvfb with a tray host and a notification service: the
// settings window, the hotkeys, the welcome notice, a hotkey press, closing the window, the tray icon
// and "Quit".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch.h"
#include "support/screen.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;
using test::run_command;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Startup, FirstRunShowsTheWindowRegistersTheHotkeysAndQuitsFromTheTray) {
  const std::filesystem::path output = std::filesystem::path(std::getenv("PENDRA_TEST_SESSION_DIR")) / "pendra.out";
  test::ChildProcess program("/bin/sh", {"-c", "exec \"$0\" >\"$1\"", PENDRA_PROGRAM, output.string()});
  auto printed = [&output] { return std::filesystem::exists(output) ? test::read_file(output) : std::string(); };
  test::Screen screen;

  // The hook has run to its end: the receiver thread has started.
  ASSERT_TRUE(eventually([&] {
    return printed().find("DEBUG: Starting Hotkey Receiver Loop...") != std::string::npos;
  })) << printed()
      << program.error_output();
  std::vector<std::string> registered;
  for (const auto& line : lines_of(printed())) {
    if (line.starts_with("DEBUG: Registered")) registered.push_back(line);
  }
  EXPECT_THAT(registered,
              ElementsAre("DEBUG: Registered Option+P", "DEBUG: Registered Option+F", "DEBUG: Registered Option+G",
                          "DEBUG: Registered Option+T", "DEBUG: Registered Option+S"));
  EXPECT_THAT(printed(), HasSubstr("DEBUG: Loaded Tray Icon (Source: icon.ico): 256x256\n"));
  EXPECT_THAT(printed(), HasSubstr("DEBUG: New user detected. Showing onboarding window.\n"));

  // A first run shows the settings window; the welcome notice reaches the notification service.
  EXPECT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  EXPECT_TRUE(eventually([] {
    return test::read_file(std::getenv("PENDRA_TEST_NOTIFY_LOG"))
               .find(
                   "\"Pendra is Running\" \"Select text and press Alt+P to polish it.\nClick the tray icon to "
                   "configure.\"") != std::string::npos;
  }));

  // A system-wide hotkey reaches the receiver thread (Option+P, sent by its key's place), whose capture
  // finds nothing selected.
  run_command("xdotool key alt+33");
  EXPECT_TRUE(eventually([&] { return printed().find("DEBUG: Clipboard content length: 0\n") != std::string::npos; }))
      << printed();
  EXPECT_THAT(printed(), HasSubstr("DEBUG: Received Hotkey Event: HotKeyEvent { id: 65570, state: Pressed }\n"));

  // Closing the window only hides it.
  screen.request_close();
  EXPECT_TRUE(eventually([&] { return !screen.settings_window_visible(); }));

  // A left click on the tray icon shows it again and opens the menu, whose second item is "Quit".
  std::optional<std::pair<int, int>> icon;
  ASSERT_TRUE(eventually([&] { return (icon = screen.tray_icon_centre()).has_value(); }));
  run_command("xdotool mousemove " + std::to_string(icon->first) + " " + std::to_string(icon->second) + " click 1");
  EXPECT_TRUE(eventually([&] { return screen.settings_window_visible(); }));
  ASSERT_TRUE(eventually([&] { return screen.menu_open(); }));
  run_command("xdotool key Down Down Return");

  auto status = program.wait(test::patience);
  ASSERT_TRUE(status) << program.error_output();
  EXPECT_EQ(*status, 0) << program.error_output();
}

}  // namespace
}  // namespace pendra
