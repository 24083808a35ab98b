// with-session: --tray
// A settings file that is no regular file, against the whole program: start-up neither waits on it nor
// reads it without end; it runs on the defaults and leaves the file as it found it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/running_program.h"

namespace pendra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path settings_file() {
  return fs::path(std::getenv("XDG_CONFIG_HOME")) / "pendra" / "config.json";
}

struct Row {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::function<bool(const fs::path&)> unchanged;
};

TEST(SettingsFile, ThatIsNoRegularFileStartsOnTheDefaultsAndIsLeftAlone) {
  const std::vector<Row> rows = {
      {"a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       [](const fs::path& path) { return fs::is_fifo(fs::symlink_status(path)); }},
      {"a link to an endless device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
       [](const fs::path& path) {
         return fs::is_symlink(fs::symlink_status(path)) && fs::read_symlink(path) == "/dev/zero";
       }},
  };
  const fs::path path = settings_file();
  fs::create_directories(path.parent_path());
  for (const Row& row : rows) {
    fs::remove(path);
    row.make(path);
    std::optional<test::RunningProgram> program;
    program.emplace(PENDRA_PROGRAM, std::nullopt);
    ASSERT_TRUE(program->wait_until_ready()) << row.name << "\n" << program->output();
    // The defaults: their first action's hotkey, and the onboarding of a record that has not completed it.
    EXPECT_THAT(program->output(), HasSubstr("DEBUG: Registered Option+P\n")) << row.name;
    EXPECT_THAT(program->output(), HasSubstr("DEBUG: New user detected. Showing onboarding window.\n")) << row.name;
    program.reset();
    EXPECT_TRUE(row.unchanged(path)) << row.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path.string() + ".bak"))) << row.name;
  }
}

}  // namespace
}  // namespace pendra
