// with-session: --tray
// A settings file that is no regular file, or one too long to read, against the whole program: start-up
// neither waits on it nor reads it without end; it runs on the defaults and keeps the user's bytes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/process_memory.h"
#include "support/running_program.h"
#include "support/waiting.h"

namespace pendra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path settings_file() {
  return fs::path(std::getenv("XDG_CONFIG_HOME")) / "pendra" / "config.json";
}

struct Row {
  const char* name;
  const char* what;  // as the line names it
  std::function<void(const fs::path&)> make;
  std::function<bool(const fs::path&)> unchanged;
};

constexpr std::string_view NEW_USER_LINE = "DEBUG: New user detected. Showing onboarding window.\n";

TEST(SettingsFile, ThatIsNoRegularFileStartsOnTheDefaultsAndIsLeftAlone) {
  // A pipe that holds a whole settings text with a hotkey of its own and has no writer left: a reader
  // gets the text, then its end. A reader of the other named pipe gets its end at once.
  const std::string offered =
      R"({"config_version": 2, "model": "m", "actions": [["k", "K", "Option+K", "Rewrite it."]]})";
  int held_open = -1;  // the pipe's own reader, which keeps the text in it
  const auto is_fifo = [](const fs::path& path) { return fs::is_fifo(fs::symlink_status(path)); };
  const std::vector<Row> rows = {
      {"a named pipe", "a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       is_fifo},
      {"a named pipe offering a settings text", "a named pipe",
       [&](const fs::path& path) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         held_open = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(writer, 0);
         ASSERT_EQ(::write(writer, offered.data(), offered.size()), static_cast<ssize_t>(offered.size()));
         ::close(writer);
       },
       is_fifo},
      {"a link to an endless device", "a character device",
       [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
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
    const std::string output = program->output();
    EXPECT_THAT(output, HasSubstr("DEBUG: Registered Option+P\n")) << row.name;
    EXPECT_THAT(output, Not(HasSubstr("Option+K"))) << row.name;
    const std::string refused = "DEBUG: The settings file " + path.string() + " is " + row.what +
                                ", not a regular file; Pendra runs on the default settings\n";
    EXPECT_THAT(output, HasSubstr(refused)) << row.name;
    EXPECT_LT(output.find(refused), output.find(NEW_USER_LINE)) << row.name << "\n" << output;
    program.reset();
    if (held_open >= 0) ::close(held_open);
    held_open = -1;
    EXPECT_TRUE(row.unchanged(path)) << row.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path.string() + ".bak"))) << row.name;
  }
}

// How long a start takes to its hotkeys, and the program's peak resident memory by then.
struct Start {
  double seconds = 0;
  long peak_kib = 0;
  std::string output;
};

Start start_program() {
  const auto begin = std::chrono::steady_clock::now();
  test::RunningProgram program(PENDRA_PROGRAM, std::nullopt);
  EXPECT_TRUE(program.wait_until_ready()) << program.output();
  Start start;
  start.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  start.peak_kib = test::status_kib(program.pid(), "VmHWM");
  start.output = program.output();
  return start;
}

std::string first_bytes(const fs::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(SettingsFile, TooLongOrEndlesslyGrowingStartsAsANormalStartDoesAndKeepsTheBytes) {
  const fs::path path = settings_file();
  const fs::path kept = path.string() + ".bak";
  fs::create_directories(path.parent_path());
  const std::string head = R"({"config_version": 2, "model": "mine", "notes": ")";
  const std::string too_long_line = "DEBUG: The settings file " + path.string() + " is ";
  const std::string kept_line = "bytes read at most; it is kept as " + kept.string();

  fs::remove(path);
  const Start normal = start_program();
  RecordProperty("normal_start_ms", std::to_string(static_cast<long>(normal.seconds * 1000)));
  RecordProperty("normal_peak_mib", std::to_string(normal.peak_kib / 1024));

  // 400 MB, sparse: the disk holds only the head.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << head;
  const std::uintmax_t huge = std::uintmax_t{400} * 1000 * 1000;
  fs::resize_file(path, huge);
  const Start sparse = start_program();
  RecordProperty("sparse_start_ms", std::to_string(static_cast<long>(sparse.seconds * 1000)));
  RecordProperty("sparse_peak_mib", std::to_string(sparse.peak_kib / 1024));
  EXPECT_THAT(sparse.output, HasSubstr(too_long_line + "400000000 bytes, more than the 16777216 " + kept_line));
  EXPECT_EQ(fs::file_size(kept), huge);
  EXPECT_EQ(first_bytes(kept, head.size()), head);
  fs::remove(kept);

  // Appended to as fast as the writer can, from before the start until the hotkeys are there.
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << head;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::atomic<std::uintmax_t> appended{0};
  std::thread appender([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string piece(64 * 1024, 'n');
    // At most a gigabyte, so that a start that never ends fills no disk.
    while (fd >= 0 && !stop && appended < (std::uintmax_t{1} << 30)) {
      if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      appended += piece.size();
    }
    if (fd >= 0) ::close(fd);
    ended = true;
  });
  if (!test::eventually([&] { return appended >= 1024 * 1024 || ended; })) {
    stop = true;
    appender.join();
    FAIL() << "the file did not grow";
  }
  const Start growing = start_program();
  stop = true;
  appender.join();
  RecordProperty("growing_start_ms", std::to_string(static_cast<long>(growing.seconds * 1000)));
  RecordProperty("growing_peak_mib", std::to_string(growing.peak_kib / 1024));
  EXPECT_THAT(growing.output, HasSubstr(too_long_line));
  EXPECT_THAT(growing.output, HasSubstr(kept_line));
  EXPECT_EQ(first_bytes(kept, head.size()), head);
  EXPECT_GE(fs::file_size(kept), head.size() + appended);
  fs::remove(kept);

  // Each as a normal start: a small multiple of its time (and some room for a busy machine), and not
  // much more memory.
  for (const auto& [name, start] : {std::pair{"sparse", sparse}, std::pair{"growing", growing}}) {
    EXPECT_THAT(start.output, HasSubstr("DEBUG: Registered Option+P\n")) << name;
    EXPECT_LT(start.seconds, 4 * normal.seconds + 2) << name << ", normal start: " << normal.seconds << " s";
    EXPECT_LT(start.peak_kib, normal.peak_kib + 64 * 1024) << name << ", normal start: " << normal.peak_kib << " KiB";
  }
}

}  // namespace
}  // namespace pendra
