/*
 * Checks build_context, which yields the application's fixed identity, the settings window's
 * description, the URL allow list and the default icon. It also checks parse_version and
 * run_on_sized_thread. Each test calls value() on build_context's result directly, so a failed
 * build fails the test.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "context/app_context.h"
#include "platform/sized_thread.h"

namespace pendra {
namespace {

TEST(Context, CarriesTheApplicationsIdentity) {
  const auto context = build_context().value();
  EXPECT_EQ(context.identity.product_name, "Pendra");
  EXPECT_EQ(context.identity.version, (SemanticVersion{0, 1, 29, "", ""}));
  EXPECT_EQ(context.identity.version.text(), "0.1.29");
  EXPECT_EQ(context.identity.bundle_identifier, "Brindlework.PendraApp");
  EXPECT_EQ(context.identity.package_name, "pendra");
  EXPECT_EQ(context.identity.description, "AI Text Rewriter");
}

TEST(Context, DescribesTheSettingsWindow) {
  const auto context = build_context().value();
  const WindowRecord& window = context.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  // The window's page must be among the bundled page files, which are keyed by path with a leading
  // slash.
  EXPECT_TRUE(context.page_files.contains("/" + window.page));
  EXPECT_EQ(window.title, "Pendra Settings");
  EXPECT_EQ(window.width, 850);
  EXPECT_EQ(window.height, 600);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.centred);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.maximizable);
  EXPECT_TRUE(window.minimizable);
  EXPECT_TRUE(window.closable);
  EXPECT_TRUE(window.decorations);
  EXPECT_TRUE(window.focusable);
  EXPECT_TRUE(window.persistent_data);
#ifdef NDEBUG
  EXPECT_FALSE(window.developer_tools);
#endif
  EXPECT_EQ(context.url_scope.allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Context, HoldsTheDefaultWindowIconAsRgbaPixels) {
  const auto icon = build_context().value().default_icon;
  EXPECT_EQ(icon.width, 512u);
  EXPECT_EQ(icon.height, 512u);
  // Four bytes per pixel in RGBA order. Byte 3 is the alpha of the top-left pixel, and (256 * 512
  // + 256) * 4 + 3 is the alpha of the pixel at row 256, column 256.
  ASSERT_EQ(icon.pixels.size(), 512u * 512u * 4u);
  EXPECT_EQ(icon.pixels[3], 0u);                            // a transparent corner
  EXPECT_EQ(icon.pixels[(256 * 512 + 256) * 4 + 3], 255u);  // an opaque middle
}

TEST(ParseVersion, TakesSemanticVersionsOnly) {
  EXPECT_EQ(parse_version("1.2.3-rc.1+build.5").value(), (SemanticVersion{1, 2, 3, "rc.1", "build.5"}));
  EXPECT_EQ(parse_version("10.0.0").value().text(), "10.0.0");
  // Refused: an empty string, fewer or more than three numbers, leading zeros, a non-digit part,
  // an empty pre-release or build part, an empty dot-separated identifier, a leading sign, and
  // leading white space.
  for (const char* malformed :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1..3", "-1.2.3", "1.2.3-a..b", " 1.2.3"}) {
    EXPECT_FALSE(parse_version(malformed).ok()) << malformed;
  }
}

// pthread_getattr_np reads the stack size of the thread the task actually runs on, which must
// equal the 8 MiB asked for exactly. An ASSERT inside the lambda only returns from the lambda.
TEST(SizedThread, RunsTheTaskOnAStackOfTheSizeAsked) {
  std::size_t stack = 0;
  const auto ran = run_on_sized_thread(8 * 1024 * 1024, [&stack] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(stack, 8u * 1024u * 1024u);
}

}  // namespace
}  // namespace pendra
