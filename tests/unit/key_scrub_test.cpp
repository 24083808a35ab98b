#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ai/key_scrub.h"

namespace pendra {
namespace {

constexpr const char* KEY = "sk-Ab/9_x";  // base64 "c2stQWIvOV94", URL-safe the same

TEST(KeyScrub, HidesEverySpellingOfTheKey) {
  struct Row {
    const char* name;
    std::string text;
    std::string hidden;
  };
  const std::vector<Row> rows = {
      {"as it stands", "bad key sk-Ab/9_x.", "bad key ***."},
      {"every character a JSON escape", R"(\u0073\u006b\u002d\u0041\u0062\u002f\u0039\u005f\u0078)", "***"},
      {"escapes in capitals, mixed with plain characters", R"(s\u006B-Ab\/9_\u0078)", "***"},
      {"percent-encoded in lower case", "key=%73%6b%2d%41%62%2f%39%5f%78&x", "key=***&x"},
      {"percent-encoded in capitals, mixed", "sk%2DAb%2F9_x", "***"},
      {"base64", "token c2stQWIvOV94 end", "token *** end"},
      {"base64, percent-encoded in part", "c2stQWIv%4fV94", "***"},
      {"echoes side by side and overlapping spellings", "sk-Ab/9_xsk%2dAb/9_x-c2stQWIvOV94", "******-***"},
      {"a near miss stays", R"(sk-Ab/9_y \u0073k-Ab/9)", R"(sk-Ab/9_y \u0073k-Ab/9)"},
      {"a broken escape is plain text", R"(\u00zzsk-Ab/9_x %7)", R"(\u00zz*** %7)"},
      {"an escaped backslash before a u is no escape of the key", R"(\\u0073k-Ab/9_x)", R"(\\u0073k-Ab/9_x)"},
  };
  // Every row runs on its own, and its name labels any failure.
  for (const Row& row : rows) EXPECT_EQ(without_key(row.text, KEY), row.hidden) << row.name;
}

TEST(KeyScrub, PaddedBase64IsHiddenWithItsPadding) {
  // The padded and the unpadded base64 of the longer key are each replaced whole, so no "=" is
  // left after the stars.
  EXPECT_EQ(without_key("c2stZWNoby0wMTIzNDU2Nzg5YWI= and c2stZWNoby0wMTIzNDU2Nzg5YWI", "sk-echo-0123456789ab"),
            "*** and ***");
  // "?>?" is "Pz4/" in base64 and "Pz4_" in its URL-safe alphabet.
  EXPECT_EQ(without_key("Pz4/ Pz4_", "?>?"), "*** ***");
}

TEST(KeyScrub, Base64OfTheKeyAfterOtherBytesIsHiddenWhereItDependsOnTheKeyAlone) {
  // A key whose base64 differs between the two alphabets at every offset.
  constexpr const char* ODD_KEY = "sk-~?d?>?";
  struct Row {
    const char* name;
    std::string text;
    std::string hidden;  // the leading characters carry bits of what came before the key
  };
  // In the line-feed row the trailing "o=" is kept because those characters also carry bits of the
  // byte after the key.
  const std::vector<Row> rows = {
      {"one byte before, padded", "eHNrLX4/ZD8+Pw==", "eH***"},
      {"one byte before, URL-safe, unpadded", "eHNrLX4_ZD8-Pw", "eH***"},
      {"two bytes before, padded", "eHlzay1+P2Q/Pj8=", "eHl***"},
      {"two bytes before, URL-safe, unpadded", "eHlzay1-P2Q_Pj8", "eHl***"},
      {"an echoed Authorization header", "auth QmVhcmVyIHNrLX4/ZD8+Pw== end", "auth QmVhcmVyIH*** end"},
      {"an echoed Authorization header, URL-safe", "QmVhcmVyIHNrLX4_ZD8-Pw==", "QmVhcmVyIH***"},
      {"one byte before, a line feed after", "eHNrLX4/ZD8+Pwo=", "eH***o="},
      {"a near miss stays", "eHNrLX4/ZD8+Qw==", "eHNrLX4/ZD8+Qw=="},
  };
  for (const Row& row : rows) EXPECT_EQ(without_key(row.text, ODD_KEY), row.hidden) << row.name;
  // The table's key, "Bearer " before it: "QmVhcmVyIHNrLUFiLzlfeA==".
  EXPECT_EQ(without_key("QmVhcmVyIHNrLUFiLzlfeA==", KEY), "QmVhcmVyIH***");
}

TEST(KeyScrub, EmptyKeyHidesNothing) {
  // An empty key leaves the text unchanged, "%41" included, instead of matching everywhere.
  EXPECT_EQ(without_key("any text %41", ""), "any text %41");
}

TEST(KeyScrub, ThreeHundredThousandEscapedEchoesAreAllHidden) {
  std::string text;
  std::string hidden;
  // Each echo is 16 characters, so the text is 4800000 characters long; comparing with == inside
  // EXPECT_TRUE keeps a failure from printing both strings.
  for (int i = 0; i < 300'000; ++i) {
    text.append(R"(\u0073k-Ab\/9_x )");
    hidden.append("*** ");
  }
  EXPECT_TRUE(without_key(text, KEY) == hidden);
}

}  // namespace
}  // namespace pendra
