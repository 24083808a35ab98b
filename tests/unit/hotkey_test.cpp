/*
 * Checks parse_hotkey, which splits text on '+', trims and lower-cases each piece, and maps each
 * piece to a modifier flag or to a key. Its id packs the modifiers above bit 16 and the key in the
 * low bits. hotkey_in_key_names only rewrites the pieces that spell "option" in a hotkey's text.
 */
#include <gtest/gtest.h>

#include "core/hotkey.h"

namespace pendra {
namespace {

using namespace modifier;

// One expected parse: the source text with its modifier flags and key number.
struct Parsed {
  const char* text;
  std::uint32_t modifiers;
  std::uint8_t key;
};

// Modifier names have several synonyms, and pieces may come in any order, in any case and with
// surrounding Unicode white space. Repeated pieces are allowed, and of two keys the later one
// wins.
TEST(ParseHotkey, AcceptsTheGrammar) {
  const Parsed cases[] = {
      {"Option+P", ALT, 34},
      {"option+p", ALT, 34},
      {"alt+p", ALT, 34},
      {"P+Option", ALT, 34},
      {"  Option  +  P  ", ALT, 34},
      {"\u3000Option\u00a0+\tP\n", ALT, 34},  // Unicode white space is trimmed too
      {"Option+F", ALT, 24},
      {"Option+G", ALT, 25},
      {"Option+T", ALT, 38},
      {"Option+S", ALT, 37},
      {"Cmd+Shift+K", SUPER | SHIFT, 29},
      {"super+shift+k", SUPER | SHIFT, 29},
      {"win+shift+k", SUPER | SHIFT, 29},
      {"meta+shift+k", SUPER | SHIFT, 29},
      {"Ctrl+Alt+N", CONTROL | ALT, 32},
      {"control+alt+n", CONTROL | ALT, 32},
      {"P", 0, 34},
      {"F12", 0, 171},
      {"f1", 0, 160},
      {"a", 0, 19},
      {"z", 0, 44},
      {"0", 0, 5},
      {"9", 0, 14},
      {"OPTION+Q", ALT, 35},
      {"Option+Q+Q", ALT, 35},
      {"Option+Option+Q", ALT, 35},
      {"Option+P+G", ALT, 25},  // the later key wins
      {"Alt+\u212a", ALT, 29},  // KELVIN SIGN lower-cases to k
  };
  for (const auto& c : cases) {
    auto parsed = parse_hotkey(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed.value().key, c.key) << c.text;
    // For example, "Option+P" must give (ALT << 16) | 34.
    EXPECT_EQ(parsed.value().id, (c.modifiers << 16) | c.key) << c.text;
  }
}

// cmd is read as SUPER and the META bit is never set, so "cmd+a" and "Super+A" share one id.
TEST(ParseHotkey, MetaNeverSurvives) {
  auto parsed = parse_hotkey("cmd+a");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().modifiers & META, 0u);
  EXPECT_EQ(parsed.value().id, parse_hotkey("Super+A").value().id);
}

// Messages are compared whole. "No key found" means every piece was a modifier. An empty piece
// gives "Unsupported key: " with nothing after it, and a bad piece is named lower-cased.
TEST(ParseHotkey, RejectsWithTheGrammarsTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Option", "No key found"},
      {"Ctrl+Shift", "No key found"},
      {"Option+", "Unsupported key: "},
      {"Option++P", "Unsupported key: "},
      {"", "Unsupported key: "},
      {"+P", "Unsupported key: "},
      {"Option+Space", "Unsupported key: space"},
      {"Option+Enter", "Unsupported key: enter"},
      {"Option+F13", "Unsupported key: f13"},
      {"Option+F0", "Unsupported key: f0"},
      {"Option+F01", "Unsupported key: f01"},
      {"Option+,", "Unsupported key: ,"},
      {"Hyper+P", "Unsupported key: hyper"},
      {"Option+Ä", "Unsupported key: ä"},
      {"Option+\xff", "Unsupported key: \xef\xbf\xbd"},  // a bad byte is named as U+FFFD
      {"Bogus+Space", "Unsupported key: bogus"},         // the first bad piece ends the parse
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_hotkey(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

// The five default hotkeys must yield five different ids.
TEST(ParseHotkey, DefaultHotkeysAreDistinct) {
  std::set<std::uint32_t> ids;
  for (const char* text : {"Option+P", "Option+F", "Option+G", "Option+T", "Option+S"}) {
    ids.insert(parse_hotkey(text).value().id);
  }
  EXPECT_EQ(ids.size(), 5u);
}

// Whole pieces spelling option or alt, in any case, become "Alt", while spacing and every other
// piece are kept. "Optional" is untouched, and "Cmd++P" passes through as written.
TEST(HotkeyInKeyNames, NamesTheAltModifierAltAndLeavesTheRestAsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"Option+F", "Alt+F"},          {"ctrl + OPTION + k", "ctrl + Alt + k"},
      {"alt+shift+p", "Alt+shift+p"}, {"Cmd++P", "Cmd++P"},
      {"Optional+P", "Optional+P"},   {"", ""},
  };
  for (const auto& [text, named] : cases) EXPECT_EQ(hotkey_in_key_names(text), named) << text;
}

}  // namespace
}  // namespace pendra
