// with-session: --no-notifications
// Notices through libnotify to a stand-in notification service of the test's own, once with each answer
// to what it can show: a body is text, shown as it is whether the service reads markup or not.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/notifier.h"
#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace pendra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* SERVICE = "org.freedesktop.Notifications";

// Whether the service has an owner on the bus. Runs the default main context first, where libnotify's
// connection learns that the service has gone or come (a running program's GTK main loop does that).
bool service_is_there() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", SERVICE),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

TEST(Notices, BodyIsTextWhetherTheServiceReadsMarkupOrNot) {
  struct Row {
    const char* name;
    const char* capabilities;  // as the service answers GetCapabilities
    std::string received;
  };
  const std::string body = "Failed: <b>x</b> & y";
  const std::vector<Row> rows = {
      {"a service that reads markup", "body body-markup actions", "Failed: &lt;b&gt;x&lt;/b&gt; &amp; y"},
      {"a service that shows text as it is", "body actions", body},
  };
  const fs::path directory = std::getenv("PENDRA_TEST_SESSION_DIR");
  int n = 0;
  for (const Row& row : rows) {
    const fs::path log = directory / ("notices-" + std::to_string(++n) + ".log");
    auto service = std::make_unique<test::ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{"-m", "dbusmock", "--template", "notification_daemon", "-l", log.string(), "-p",
                                 std::string(R"({"capabilities": ")") + row.capabilities + "\"}"});
    ASSERT_TRUE(test::eventually(service_is_there)) << row.name;

    Notifier notifier("Pendra");
    notifier.notify("Pendra", body);
    notifier.notify("Pendra", "the second");
    ASSERT_TRUE(test::eventually([&] { return test::read_file(log).find("\"the second\"") != std::string::npos; }))
        << row.name;
    const std::string received = test::read_file(log);
    EXPECT_THAT(received, HasSubstr("\"Pendra\" \"" + row.received + "\"")) << row.name << "\n" << received;
    EXPECT_EQ(test::occurrences(received, "GetCapabilities"), 1u) << row.name << ": asked once\n" << received;

    service.reset();
    ASSERT_TRUE(test::eventually([] { return !service_is_there(); })) << row.name;
  }
}

}  // namespace
}  // namespace pendra
