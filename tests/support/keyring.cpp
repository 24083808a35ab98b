#include "support/keyring.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra::test {
namespace {

constexpr const char* BUS_CALL =
    "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.";
// The password with-session created the login keyring with.
constexpr const char* KEYRING_PASSWORD = "test-password";
constexpr const char* PROMPT_TITLE = "Unlock Login Keyring";

bool name_on_bus(const std::string& name) {
  return std::system((std::string(BUS_CALL) + "NameHasOwner string:" + name + " 2>/dev/null | grep -q 'boolean true'")
                         .c_str()) == 0;
}

// The process that owns the Secret Service's name, or 0.
long keyring_pid() {
  const std::string reply =
      command_output(std::string(BUS_CALL) + "GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null");
  const auto at = reply.find("uint32 ");
  return at == std::string::npos ? 0 : std::atol(reply.c_str() + at + 7);
}

// Stops the keyring that serves now and starts the daemon with these options in its place; it serves until
// the test program ends, or until the next restart.
pid_t replace_keyring(const std::string& daemon_command) {
  static std::unique_ptr<ChildProcess> keyring;
  const long pid = keyring_pid();
  EXPECT_GT(pid, 0) << "no keyring owns org.freedesktop.secrets";
  if (pid <= 0) return -1;
  EXPECT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
  EXPECT_TRUE(eventually([] { return !secret_service_on_bus(); }));

  const char* session = std::getenv("PENDRA_TEST_SESSION_DIR");
  const std::string password_file = std::string(session ? session : ".") + "/keyring-password";
  write_file(password_file, KEYRING_PASSWORD);
  keyring = std::make_unique<ChildProcess>(
      "/bin/sh", std::vector<std::string>{"-c", "exec " + daemon_command + " <\"$0\" >/dev/null 2>&1", password_file});
  EXPECT_TRUE(eventually(secret_service_on_bus));
  return keyring->pid();
}

// Gives the prompt the keyboard focus, as the user's click into it does, and types there (through XTest,
// as a keyboard does). False when no prompt was there to take them.
bool type_into_prompt(const std::string& keys) {
  const std::string focus =
      std::string("xdotool search --onlyvisible --name '") + PROMPT_TITLE + "' windowfocus --sync >/dev/null 2>&1";
  return std::system((focus + " && xdotool " + keys).c_str()) == 0;
}

}  // namespace

void restart_keyring() {
  replace_keyring("gnome-keyring-daemon --foreground --unlock --components=secrets");
}

pid_t restart_keyring_locked() {
  return replace_keyring("gnome-keyring-daemon --foreground --components=secrets");
}

bool secret_service_on_bus() {
  return name_on_bus("org.freedesktop.secrets");
}

bool keyring_serves(pid_t daemon) {
  return daemon > 0 && kill(daemon, 0) == 0 && keyring_pid() == daemon;
}

UnlockPrompter::UnlockPrompter()
    : process_(std::make_unique<ChildProcess>("/usr/libexec/gcr-prompter", std::vector<std::string>{})) {
  // A keyring that finds no prompter fails the prompt at once, as if it had been dismissed.
  EXPECT_TRUE(eventually([] { return name_on_bus("org.gnome.keyring.SystemPrompter"); }));
}

UnlockPrompter::~UnlockPrompter() = default;

bool UnlockPrompter::showing() {
  return std::system(
             (std::string("xdotool search --onlyvisible --name '") + PROMPT_TITLE + "' >/dev/null 2>&1").c_str()) == 0;
}

void UnlockPrompter::unlock() {
  EXPECT_TRUE(type_into_prompt(std::string("type --delay 20 ") + KEYRING_PASSWORD));  // type takes every word
  run_command("xdotool key Return");
}

void UnlockPrompter::dismiss() {
  type_into_prompt("key Escape");  // a prompt that went meanwhile needs no dismissing
}

}  // namespace pendra::test
