// with-session: --no-keyring --tray
// With no Secret Service on the bus, the legacy "api_key" of config.json still serves the rewrite.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::eventually;

TEST(LegacyKey, ServesWhenTheSecureStoreIsMissing) {
  test::ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  stub.push(test::StubReply::json(R"({"choices": [{"message": {"content": "Rewritten with the old key."}}]})"));
  // The record starts from the default config run through config_text and parsed back to JSON, so
  // it differs from a default record only in the two fields set below.
  json record = json::parse(config_text(default_config()));
  record["onboarding_completed"] = true;
  // With no Secret Service on the bus in this session, this field in the file is the only place
  // the key can come from.
  record["api_key"] = "sk-legacy-key";
  test::RunningProgram program(PENDRA_E2E_PROGRAM, record);
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::GtkThread gtk;
  test::TextField field(gtk);

  field.select_all_of("use the key from the file");
  test::press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "Rewritten with the old key."; })) << program.output();
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].header("Authorization"), "Bearer sk-legacy-key");
  // The key may travel in the request header, but the program's printed output must never contain
  // it.
  EXPECT_FALSE(program.printed("sk-legacy-key"));
}

}  // namespace
}  // namespace pendra
