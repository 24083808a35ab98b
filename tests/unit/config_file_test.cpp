#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/config.h"
#include "support/capture_stdout.h"
#include "support/scratch.h"

namespace pendra {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", dir_.path().string());
    file_ = dir_.path() / "pendra" / "config.json";
  }
  fs::path backup() const { return fs::path(file_.string() + ".bak"); }
  void put(std::string_view text) {
    fs::create_directories(file_.parent_path());
    write_file(file_, text);
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  fs::path file_;
};

TEST_F(ConfigFile, DefaultsAreWrittenByteForByte) {
  test::CapturedStdout out;
  AppConfig config = load_config();
  EXPECT_EQ(config, default_config());
  EXPECT_EQ(read_file(file_), read_file(fs::path(PENDRA_TEST_SOURCE_DIR) / "unit/golden/default_config.json"));
  EXPECT_EQ(out.text(), "");  // a missing file is no news
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ConfigFile, DefaultPromptsAreThePublishedOnes) {
  const std::size_t lengths[] = {312, 242, 193, 169, 237};
  const auto actions = default_config().actions;
  ASSERT_EQ(actions.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(actions[i].prompt.size(), lengths[i]) << actions[i].id;
}

TEST_F(ConfigFile, CurrentAndNewerVersionsAreKeptAsTheyAre) {
  for (const char* version : {"2", "3"}) {
    const std::string text = std::string(R"({"config_version": )") + version +
                             R"(, "model": "m", "theme": "x", "api_key": "legacy"}  )" + "\n";
    put(text);
    test::CapturedStdout out;
    AppConfig config = load_config();
    EXPECT_EQ(config.model, "m");
    EXPECT_EQ(config.api_key, "legacy");
    EXPECT_EQ(read_file(file_), text) << "reading never writes";
    EXPECT_EQ(out.text(), "");
  }
}

TEST_F(ConfigFile, OutdatedVersionResetsAndKeepsABackup) {
  const std::pair<const char*, const char*> cases[] = {{R"({"model": "m"})", "0"},
                                                       {R"({"config_version": 1, "model": "m"})", "1"}};
  for (const auto& [text, version] : cases) {
    put(text);
    test::CapturedStdout out;
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{
                  std::string("DEBUG: Config version ") + version + " is outdated (current: 2). Resetting to defaults.",
                  "DEBUG: Kept the previous settings file as " + backup().string()}));
    EXPECT_EQ(read_file(backup()), text);
    EXPECT_EQ(read_file(file_), config_text(default_config()));
  }
}

TEST_F(ConfigFile, UnusableFilesFallBackSilentlyApartFromTheBackupLine) {
  for (std::string text :
       {std::string(R"({"config_version": 2})"), std::string("{\"config_version\": 2, \"model\": \"\xff\"}"),
        std::string(R"({"config_version": 2, "model": "m"} trailing)")}) {
    put(text);
    test::CapturedStdout out;
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(out.lines(), std::vector<std::string>{"DEBUG: Kept the previous settings file as " + backup().string()});
    EXPECT_EQ(read_file(backup()), text) << "the backup replaces an older one";
  }
}

// Runs body in a child process (environment changes stay there) and returns its exit status.
template <class Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ConfigFile, AWriteCutShortLeavesThePreviousFileWhole) {
  put("previous");
  AppConfig config = default_config();
  config.model = "next";
  write_config(config);
  EXPECT_EQ(read_file(file_), config_text(config));

  // In a child whose files may not grow past 100 bytes, the next write fails part-way.
  config.model = "lost";
  EXPECT_EQ(in_child([&] {
              signal(SIGXFSZ, SIG_IGN);
              rlimit limit{100, 100};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              write_config(config);
              return 0;
            }),
            0);
  EXPECT_NE(read_file(file_).find("\"next\""), std::string::npos) << "the old file stays whole";
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1)
      << "and the partial temporary file is gone";
}

TEST_F(ConfigFile, FailedRenameLeavesTheOldFileAndNoLitter) {
  // Works as root too: a directory in the place of config.json cannot be replaced by a file.
  fs::create_directories(file_);
  write_file(file_ / "inside", "x");
  write_config(default_config());
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
  // ...and loading falls back to the defaults in memory without touching it.
  EXPECT_EQ(load_config(), default_config());
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(ConfigFile, MigratesOnlyTheRetiredFlashModels) {
  const std::pair<const char*, const char*> cases[] = {{"gemini-2.5-flash", "gemini-2.5-flash-lite"},
                                                       {"gemini-1.5-flash", "gemini-2.5-flash-lite"},
                                                       {"gemini-2.5-flash-lite", nullptr},
                                                       {"Gemini-2.5-Flash", nullptr},
                                                       {" gemini-2.5-flash", nullptr},
                                                       {"gpt-4o", nullptr}};
  for (const auto& [model, migrated] : cases) {
    fs::remove(file_);
    AppConfig config = default_config();
    config.model = model;
    test::CapturedStdout out;
    migrate_model(config);
    if (migrated) {
      EXPECT_EQ(config.model, migrated);
      EXPECT_EQ(out.text(), "DEBUG: Migrating config model to 'gemini-2.5-flash-lite' for speed...\n");
      EXPECT_NE(read_file(file_).find(migrated), std::string::npos);
    } else {
      EXPECT_EQ(config.model, model);
      EXPECT_EQ(out.text(), "");
      EXPECT_FALSE(fs::exists(file_)) << model;
    }
  }
}

TEST_F(ConfigFile, PathFollowsXdgThenHomeThenPasswordEntryThenCurrentDirectory) {
  const fs::path home = dir_.path() / "home";
  EXPECT_EQ(in_child([&] {
              setenv("XDG_CONFIG_HOME", "relative/dir", 1);
              setenv("HOME", home.c_str(), 1);
              return config_path() == home / ".config/pendra/config.json" && fs::is_directory(home / ".config/pendra")
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(in_child([&] {
              unsetenv("XDG_CONFIG_HOME");
              setenv("HOME", "", 1);
              const char* pw_home = getpwuid(getuid())->pw_dir;
              return config_path() == fs::path(pw_home) / ".config/pendra/config.json" ? 0 : 1;
            }),
            0);
}

TEST_F(ConfigFile, WithNoHomeAtAllTheFileIsUnderTheCurrentDirectory) {
  // A user id with no password entry, in a child: no HOME, no entry, so ./pendra/config.json.
  if (geteuid() != 0) GTEST_SKIP() << "needs to switch to a user id without a password entry";
  const fs::path work = dir_.path() / "work";
  fs::create_directories(work);
  chmod(dir_.path().c_str(), 0777);
  chmod(work.c_str(), 0777);
  EXPECT_EQ(in_child([&] {
              unsetenv("XDG_CONFIG_HOME");
              unsetenv("HOME");
              if (chdir(work.c_str()) != 0 || setgid(54321) != 0 || setuid(54321) != 0) return 2;
              if (getpwuid(getuid()) != nullptr) return 3;
              write_config(default_config());
              return config_path() == fs::path("./pendra/config.json") && fs::exists("pendra/config.json") ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace pendra
