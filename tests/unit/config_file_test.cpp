/*
 * Exercises the settings file on real disk: each test points XDG_CONFIG_HOME at a fresh temporary
 * directory, so load_config, write_config, migrate_model and config_path work on that directory's
 * pendra/config.json. load_config writes the defaults when the file is absent and keeps current or
 * newer versions as they are. For outdated or unusable files it keeps a backup under the first
 * free .bak name before writing the defaults. Writes go through a temporary file renamed into
 * place, follow symbolic links, keep mode and owner, and leave read-only files alone. Tests that
 * change limits, user ids or the environment run in forked children through in_child.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "app/config.h"
#include "platform/user_files.h"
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
  // The name of the nth backup beside config.json.
  fs::path backup(unsigned n = 1) const {
    // The first backup is config.json.bak, and later ones are config.json.bak.2, .bak.3 and so on.
    return fs::path(file_.string() + (n == 1 ? ".bak" : ".bak." + std::to_string(n)));
  }
  std::size_t entries(const fs::path& directory) const {
    // Counts what a directory holds, to show that no backup or temporary file was left behind.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
  }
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
  // An absent file gets the defaults written, but nothing is printed and no backup is made.
  EXPECT_EQ(out.text(), "");  // a missing file is no news
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ConfigFile, DefaultPromptsAreThePublishedOnes) {
  // Pins each default prompt's length, so any change to their text shows up here.
  const std::size_t lengths[] = {312, 242, 193, 169, 237};
  const auto actions = default_config().actions;
  ASSERT_EQ(actions.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(actions[i].prompt.size(), lengths[i]) << actions[i].id;
}

TEST_F(ConfigFile, CurrentAndNewerVersionsAreKeptAsTheyAre) {
  for (const char* version : {"2", "3"}) {
    // The unknown key and the trailing blanks do not make the file unusable, and version 3 is read
    // like version 2.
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
  // A record without config_version counts as version 0.
  const std::pair<const char*, const char*> cases[] = {{R"({"model": "m"})", "0"},
                                                       {R"({"config_version": 1, "model": "m"})", "1"}};
  // Backups pile up across cases, so the second case lands on .bak.2 because .bak still holds the
  // first.
  unsigned start = 0;
  for (const auto& [text, version] : cases) {
    put(text);
    test::CapturedStdout out;
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{
                  std::string("DEBUG: Config version ") + version + " is outdated (current: 2). Resetting to defaults.",
                  "DEBUG: Kept the previous settings file as " + backup(++start).string()}));
    EXPECT_EQ(read_file(backup(start)), text);
    EXPECT_EQ(read_file(file_), config_text(default_config()));
  }
}

TEST_F(ConfigFile, UnusableFilesFallBackSilentlyApartFromTheBackupLine) {
  // A record without a model, an invalid UTF-8 byte inside a string, and text after the object are
  // each unusable.
  const std::string texts[] = {R"({"config_version": 2})", "{\"config_version\": 2, \"model\": \"\xff\"}",
                               R"({"config_version": 2, "model": "m"} trailing)"};
  for (std::size_t start = 0; start < std::size(texts); ++start) {
    put(texts[start]);
    test::CapturedStdout out;
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(out.lines(),
              std::vector<std::string>{"DEBUG: Kept the previous settings file as " + backup(start + 1).string()});
    // Every earlier backup still holds its own text, so each new backup took a fresh name.
    for (std::size_t earlier = 0; earlier <= start; ++earlier) {
      EXPECT_EQ(read_file(backup(earlier + 1)), texts[earlier]) << "no backup replaces an earlier one";
    }
  }
}

TEST_F(ConfigFile, AFileLongerThanTheLimitIsNotReadAndKeptUnderASecondName) {
  const std::string head = R"({"config_version": 2, "model": "mine", "notes": ")";
  const std::string record = head + "\"}";
  // Exactly at the limit (a record padded with blanks) it is read; one byte more and it is not.
  put(record + std::string(MAX_SETTINGS_FILE_BYTES - record.size(), ' '));
  {
    test::CapturedStdout out;
    EXPECT_EQ(load_config().model, "mine");
    EXPECT_TRUE(out.lines().empty());
  }
  // Sparse: the bytes beyond the head cost no disk.
  put(head);
  const auto size = static_cast<std::uintmax_t>(MAX_SETTINGS_FILE_BYTES) + 1;
  fs::resize_file(file_, size);
  struct stat before {};
  // The inode taken now is compared with the backup's, which shows that the large file was
  // renamed, not copied.
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  test::CapturedStdout out;
  EXPECT_EQ(load_config(), default_config());
  EXPECT_EQ(out.lines(), std::vector<std::string>{"DEBUG: The settings file " + file_.string() +
                                                  " is 16777217 bytes, "
                                                  "more than the 16777216 bytes read at most; it is kept as " +
                                                  backup().string() + " and Pendra runs on the default settings"});
  struct stat kept {};
  ASSERT_EQ(::stat(backup().c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino) << "the same bytes under a second name, not a copy";
  EXPECT_EQ(fs::file_size(backup()), size);
  std::ifstream in(backup());
  std::string start(head.size(), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, head);
  // After the move, the defaults take the original name.
  EXPECT_EQ(read_file(file_), config_text(default_config()));
}

TEST(UserFiles, AReadStopsAtTheLimitWhateverSizeTheFileClaims) {
  // A file the kernel makes up as it is read claims to be empty, and is longer than this.
  auto text = read_regular_file("/proc/self/smaps", 100);
  // The file's reported size is no guide here; the read itself counts bytes and fails once it
  // passes 100.
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, FileReadFailure::Kind::too_large);
  EXPECT_GT(text.error().size, 100u);
  // The same file read with a 64 MiB limit succeeds, so the failure above came from the limit, not
  // from the file.
  EXPECT_TRUE(read_regular_file("/proc/self/smaps", 64 * 1024 * 1024)) << "read whole below the limit";
}

TEST_F(ConfigFile, AFileThatIsNoRegularOneIsNamedWithWhatItIsAndLeftAlone) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  // The link to /dev/null is reported as a character device, so the type is judged after following
  // links; the link that names itself is reported as a loop.
  const std::vector<Row> rows = {
      {"a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a directory", [](const fs::path& path) { fs::create_directory(path); }},
      {"a character device", [](const fs::path& path) { fs::create_symlink("/dev/null", path); }},
      {"a socket",
       [](const fs::path& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The copy stops one byte short so that sun_path stays NUL-terminated.
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
      {"a loop of links", [](const fs::path& path) { fs::create_symlink(path.filename(), path); }},
  };
  fs::create_directories(file_.parent_path());
  for (const Row& row : rows) {
    fs::remove_all(file_);
    row.make(file_);
    // The type taken before loading, without following links, must be the same afterwards, so the
    // entry is neither replaced nor removed.
    const auto kind = fs::symlink_status(file_).type();
    test::CapturedStdout out;
    EXPECT_EQ(load_config(), default_config()) << row.what;
    EXPECT_EQ(out.lines(), std::vector<std::string>{"DEBUG: The settings file " + file_.string() + " is " + row.what +
                                                    ", not a regular file; Pendra runs on the default settings"});
    EXPECT_EQ(fs::symlink_status(file_).type(), kind) << row.what;
    // There is one entry, the special file itself, with no backup or temporary file next to it.
    EXPECT_EQ(entries(file_.parent_path()), 1u) << row.what << ": no backup and no temporary file";
  }
}

TEST_F(ConfigFile, ABackupTakesTheFirstNameNothingHolds) {
  // A directory and a link that points nowhere hold the first two names; neither is touched.
  fs::create_directories(backup(1));
  write_file(backup(1) / "inside", "x");
  fs::create_symlink(dir_.path() / "elsewhere", backup(2));
  put("{");
  test::CapturedStdout out;
  EXPECT_EQ(load_config(), default_config());
  EXPECT_EQ(out.lines(), std::vector<std::string>{"DEBUG: Kept the previous settings file as " + backup(3).string()});
  EXPECT_EQ(read_file(backup(3)), "{");
  EXPECT_EQ(read_file(backup(1) / "inside"), "x");
  // The dangling link's target stays absent, so the backup was not written through the link.
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere"));
}

TEST_F(ConfigFile, WritesThroughASymbolicLinkIntoTheFileItNames) {
  // config.json links into a dotfiles directory, relatively; the second case's link points at nothing yet.
  const fs::path dotfiles = dir_.path() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(file_.parent_path());
  for (const char* name : {"pendra.json", "new.json"}) {
    // A relative link is read from the directory holding config.json, so ../dotfiles reaches the
    // dotfiles directory inside dir_.
    const fs::path link = fs::path("../dotfiles") / name;
    fs::remove(file_);
    fs::create_symlink(link, file_);
    const bool unusable = std::string_view(name) == "pendra.json";
    // pendra.json holds text that is not JSON; new.json does not exist yet, so its link dangles
    // and loading prints nothing.
    if (unusable) write_file(dotfiles / name, "not json");

    test::CapturedStdout out;
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(out.lines().size(), unusable ? 1u : 0u);
    if (unusable) {
      // The backup is a regular file beside the link, not a second link to the dotfiles file.
      EXPECT_EQ(read_file(backup()), "not json") << "the copy sits beside config.json";
      EXPECT_FALSE(fs::is_symlink(backup()));
    }
    AppConfig changed = default_config();
    changed.model = name;
    write_config(changed);
    EXPECT_TRUE(fs::is_symlink(file_));
    // The write replaced the target, not the link, which still holds its relative text.
    EXPECT_EQ(fs::read_symlink(file_), link);
    EXPECT_EQ(read_file(dotfiles / name), config_text(changed));
  }
  // The two entries are pendra.json and new.json, with no temporary file left.
  EXPECT_EQ(entries(dotfiles), 2u) << "no temporary file is left behind";
}

TEST_F(ConfigFile, AReplacedFileKeepsItsModeAndOwner) {
  // With umask 022 a newly created file would get 0644, so a 0600 result proves the mode was
  // carried over.
  const mode_t mask = umask(022);  // a new file would be 0644
  const bool root = geteuid() == 0;
  // The first text is current and is kept on load. The second has no config_version, so it counts
  // as outdated and is backed up before the defaults replace it.
  for (const char* text : {R"({"config_version": 2, "model": "m"})", R"({"api_key": "sk-private"})"}) {
    put(text);
    chmod(file_.c_str(), 0600);
    // Only root may hand a file to other ids, so the owner checks run only in that case.
    if (root) {
      ASSERT_EQ(chown(file_.c_str(), 54321, 54322), 0);
    }
    test::CapturedStdout out;
    load_config();  // the second text is unusable: backed up, then replaced by the defaults
    write_config(default_config());
    std::vector<fs::path> kept = {file_};
    // On the first pass there is no backup yet, so only config.json is checked.
    if (fs::exists(backup())) kept.push_back(backup());
    for (const auto& path : kept) {
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0600u) << path;
      if (root) {
        EXPECT_EQ(std::make_pair(status.st_uid, status.st_gid), std::make_pair(54321u, 54322u)) << path;
      }
    }
  }
  // The backup also kept 0600, so the private key never sat in a more open file.
  EXPECT_EQ(read_file(backup()), R"({"api_key": "sk-private"})") << "a private file's backup stays private";
  // Restores the umask for the other tests in this process.
  umask(mask);
}

TEST_F(ConfigFile, AReadOnlyFileIsLeftAloneByWritesAndLoads) {
  // Judged by the mode bits, so a file the user made read-only stays so for root, who may write anything.
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    bool defaults_in_memory;
  };
  // A valid record loads as it is. "actions": null cannot be used, and version 1 is outdated; both
  // give the defaults in memory, but only the outdated one prints a line, and neither makes a
  // backup.
  const Case cases[] = {
      {R"({"config_version": 2, "model": "mine"})", {}, false},
      {R"({"config_version": 2, "model": "mine", "actions": null})", {}, true},
      {R"({"config_version": 1, "model": "mine"})",
       {"DEBUG: Config version 1 is outdated (current: 2). Resetting to defaults."},
       true},
  };
  for (const auto& c : cases) {
    // Makes the previous case's read-only file writable again so that put can overwrite it.
    if (fs::exists(file_)) chmod(file_.c_str(), 0644);
    put(c.text);
    chmod(file_.c_str(), 0444);
    test::CapturedStdout out;
    const AppConfig loaded = load_config();
    write_config(default_config());
    EXPECT_EQ(out.lines(), c.lines);
    // gpt-4o is the default model, so it shows whether the defaults were served.
    EXPECT_EQ(loaded.model, c.defaults_in_memory ? "gpt-4o" : "mine");
    // Neither the load nor the following write changed the text or the 0444 mode.
    EXPECT_EQ(read_file(file_), c.text);
    EXPECT_EQ(fs::status(file_).permissions(), fs::perms(0444));
    EXPECT_EQ(entries(file_.parent_path()), 1u) << "no backup and no temporary file";
  }
}

// Runs body in a child process (environment changes stay there) and returns its exit status.
template <class Body>
int in_child(Body body) {
  // Forking keeps setenv, setrlimit and setuid inside the child, which leaves through _exit with
  // body's result as its exit status.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, so it cannot pass for a success.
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
              // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of
              // ending the child.
              signal(SIGXFSZ, SIG_IGN);
              rlimit limit{100, 100};
              // Status 2 marks a limit that could not be set, kept apart from a failed check.
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              // The full record, with its five long prompts, is well over 100 bytes, so this write
              // stops part-way.
              write_config(config);
              return 0;
            }),
            0);
  EXPECT_NE(read_file(file_).find("\"next\""), std::string::npos) << "the old file stays whole";
  EXPECT_EQ(entries(file_.parent_path()), 1u) << "and the partial temporary file is gone";
}

TEST_F(ConfigFile, WhenNoBackupCanBeMadeTheFileStaysAndTheDefaultsServeInMemory) {
  // An unusable file larger than files may grow in the child: its copy fails, the defaults would fit.
  const std::string text = R"({"config_version": 2, "model": 5, "notes": ")" + std::string(8000, 'n') + "\"}";
  put(text);
  test::CapturedStdout out;
  EXPECT_EQ(in_child([] {
              signal(SIGXFSZ, SIG_IGN);
              rlimit limit{4096, 4096};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
              return load_config() == default_config() ? 0 : 1;
            }),
            0);
  // The copy failed with the system's "File too large", so the file is kept and the defaults serve
  // only in memory.
  EXPECT_EQ(out.lines(), std::vector<std::string>{
                             "DEBUG: Could not keep a copy of the previous settings file (File too large); it is left "
                             "as it is and Pendra runs on the default settings until they are saved"});
  EXPECT_EQ(read_file(file_), text);
  EXPECT_EQ(entries(file_.parent_path()), 1u) << "and the partial copy is gone";
}

TEST_F(ConfigFile, FailedRenameLeavesTheOldFileAndNoLitter) {
  // Works as root too: a directory in the place of config.json cannot be replaced by a file.
  fs::create_directories(file_);
  write_file(file_ / "inside", "x");
  write_config(default_config());
  EXPECT_TRUE(fs::is_directory(file_));
  // The one entry is the directory itself, because the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(entries(file_.parent_path()), 1u);
  // ...and loading falls back to the defaults in memory without touching it.
  EXPECT_EQ(load_config(), default_config());
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(ConfigFile, MigratesOnlyTheRetiredFlashModels) {
  // Only the exact names gemini-2.5-flash and gemini-1.5-flash move to gemini-2.5-flash-lite. A
  // different case, a leading space, the lite model itself and other models stay as they are.
  const std::pair<const char*, const char*> cases[] = {{"gemini-2.5-flash", "gemini-2.5-flash-lite"},
                                                       {"gemini-1.5-flash", "gemini-2.5-flash-lite"},
                                                       {"gemini-2.5-flash-lite", nullptr},
                                                       {"Gemini-2.5-Flash", nullptr},
                                                       {" gemini-2.5-flash", nullptr},
                                                       {"gpt-4o", nullptr}};
  for (const auto& [model, migrated] : cases) {
    // Removing the file first shows that a migration writes it and that no migration leaves no
    // file behind.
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
              // A relative XDG_CONFIG_HOME is ignored, so HOME/.config is used, and config_path
              // also creates the pendra directory.
              setenv("XDG_CONFIG_HOME", "relative/dir", 1);
              setenv("HOME", home.c_str(), 1);
              return config_path() == home / ".config/pendra/config.json" && fs::is_directory(home / ".config/pendra")
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(in_child([&] {
              unsetenv("XDG_CONFIG_HOME");
              // An empty HOME counts as unset, so the home directory comes from the current user's
              // password entry.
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
  // Opens both directories to everyone, so the unprivileged id can create pendra/config.json under
  // work.
  chmod(dir_.path().c_str(), 0777);
  chmod(work.c_str(), 0777);
  EXPECT_EQ(in_child([&] {
              unsetenv("XDG_CONFIG_HOME");
              unsetenv("HOME");
              // setgid comes before setuid because once the user id is no longer root the group
              // can no longer be changed. Statuses 2 and 3 mark a failed setup, kept apart from a
              // wrong path.
              if (chdir(work.c_str()) != 0 || setgid(54321) != 0 || setuid(54321) != 0) return 2;
              if (getpwuid(getuid()) != nullptr) return 3;
              write_config(default_config());
              // With no XDG_CONFIG_HOME, no HOME and no password entry, the path is relative to
              // the current directory.
              return config_path() == fs::path("./pendra/config.json") && fs::exists("pendra/config.json") ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace pendra
