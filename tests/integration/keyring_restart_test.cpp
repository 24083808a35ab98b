// The keyring restarted under a running Pendra: the page's "save_api_key" stores into the new keyring,
// where secret-tool finds it. The real shell, page, commands and secret store, in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/in_process_program.h"
#include "support/keyring.h"
#include "support/text_field.h"
#include "support/waiting.h"

namespace pendra {
namespace {

using nlohmann::json;
using test::eventually;

std::string secret_tool_lookup() {
  return test::command_output("secret-tool lookup service pendra account openai_api_key 2>/dev/null");
}

TEST(KeyringRestart, SaveApiKeyFromThePageStoresIntoTheNewKeyring) {
  test::GtkThread gtk;
  test::InProcessProgram program(gtk);
  ASSERT_TRUE(eventually([&] { return program.page_loaded(); })) << "the page's load met the first keyring";
  EXPECT_EQ(program.invoke("save_api_key", {{"provider", "openai"}, {"key", "sk-first"}}), json({{"value", nullptr}}));

  test::restart_keyring();
  EXPECT_EQ(program.invoke("save_api_key", {{"provider", "openai"}, {"key", "sk-from-the-page"}}),
            json({{"value", nullptr}}));
  EXPECT_EQ(secret_tool_lookup(), "sk-from-the-page");
  EXPECT_EQ(program.invoke("get_api_key", {{"provider", "openai"}}), json({{"value", "sk-from-the-page"}}));
}

}  // namespace
}  // namespace pendra
