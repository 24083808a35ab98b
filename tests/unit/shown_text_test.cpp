#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/shown_text.h"
#include "core/unicode.h"

namespace pendra {
namespace {

using ::testing::EndsWith;

TEST(ShownText, ShortTextsStayAsTheyAre) {
  for (const std::string& text : {std::string(), std::string("Failed: nope"), std::string(SHOWN_TEXT_MAX_BYTES, 'a')}) {
    EXPECT_EQ(shown_text(text), text) << text.size();
  }
}

TEST(ShownText, LongTextsAreCutBeforeACharacterAndMarked) {
  // Characters of one to four bytes, each placed so that the plain cut falls on its last byte.
  const std::size_t room = SHOWN_TEXT_MAX_BYTES - CUT_MARK.size();
  struct Row {
    std::string character;
    std::size_t kept;  // bytes of the text kept before the mark
  };
  for (const Row& row : std::vector<Row>{
           {"a", room}, {"\xC3\xA9", room - 1}, {"\xE2\x80\x94", room - 2}, {"\xF0\x9F\x98\x80", room - 3}}) {
    const std::string text = std::string(row.kept, 'x') + row.character + std::string(10'000, 'y');
    const std::string shown = shown_text(text);
    EXPECT_EQ(shown, std::string(row.kept, 'x') + std::string(CUT_MARK)) << row.character;
    EXPECT_LE(shown.size(), SHOWN_TEXT_MAX_BYTES);
    EXPECT_TRUE(is_valid_utf8(shown));
    EXPECT_EQ(shown_text(shown), shown) << "cutting again changes nothing";
  }
  EXPECT_THAT(shown_text(std::string(40 << 20, 'x')), EndsWith(CUT_MARK));
}

}  // namespace
}  // namespace pendra
