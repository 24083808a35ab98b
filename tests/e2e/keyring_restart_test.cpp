// with-session: --tray
// The keyring restarted under a running Pendra, and a new key stored with secret-tool: the next press sends
// the new key, found in the new keyring, not the one cached from before.
#include <gtest/gtest.h>

#include "support/keyring.h"
#include "support/provider_stub.h"
#include "support/rewrite_setup.h"
#include "support/running_program.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using test::eventually;
using test::StubReply;

TEST(KeyringRestart, TheNextPressSendsTheKeyOfTheNewKeyring) {
  test::store_api_key("openai_api_key", "sk-before-restart");
  test::ProviderStub stub(PENDRA_E2E_PROVIDER_PORT);
  test::RunningProgram program(PENDRA_E2E_PROGRAM, test::rewrite_settings("openai", "gpt-4o"));
  ASSERT_TRUE(program.wait_until_ready()) << program.output();
  test::GtkThread gtk;
  test::TextField field(gtk);

  stub.push(StubReply::json(test::openai_reply("First, rewritten.").dump()));
  field.select_all_of("first sentence");
  test::press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "First, rewritten."; })) << program.output();

  test::restart_keyring();
  test::store_api_key("openai_api_key", "sk-after-restart");
  stub.push(StubReply::json(test::openai_reply("Second, rewritten.").dump()));
  field.select_all_of("second sentence");
  test::press_option_p();
  ASSERT_TRUE(eventually([&] { return field.text() == "Second, rewritten."; })) << program.output();

  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-before-restart");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-after-restart") << program.output();
  EXPECT_FALSE(program.printed("DEBUG: Password lookup failed")) << program.output();
}

}  // namespace
}  // namespace pendra
