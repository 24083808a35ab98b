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

bool keyring_on_bus() {
  return std::system((std::string(BUS_CALL) +
                      "NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'")
                         .c_str()) == 0;
}

// The process that owns the Secret Service's name, or 0.
long keyring_pid() {
  const std::string reply =
      command_output(std::string(BUS_CALL) + "GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null");
  const auto at = reply.find("uint32 ");
  return at == std::string::npos ? 0 : std::atol(reply.c_str() + at + 7);
}

}  // namespace

void restart_keyring() {
  static std::unique_ptr<ChildProcess> keyring;
  const long pid = keyring_pid();
  ASSERT_GT(pid, 0) << "no keyring owns org.freedesktop.secrets";
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
  ASSERT_TRUE(eventually([] { return !keyring_on_bus(); }));

  // The password with-session created the login keyring with.
  const char* session = std::getenv("PENDRA_TEST_SESSION_DIR");
  const std::string password_file = std::string(session ? session : ".") + "/keyring-password";
  write_file(password_file, "test-password");
  keyring = std::make_unique<ChildProcess>(
      "/bin/sh", std::vector<std::string>{"-c",
                                          "exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                                          "<\"$0\" >/dev/null 2>&1",
                                          password_file});
  ASSERT_TRUE(eventually(keyring_on_bus));
}

}  // namespace pendra::test
