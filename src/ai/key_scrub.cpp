#include "ai/key_scrub.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pendra {
namespace {

constexpr std::string_view HIDDEN = "***";
constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view BASE64_URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Without padding: a provider may write it or leave it off.
std::string base64(std::string_view bytes, std::string_view alphabet) {
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char byte : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(byte);
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      out += alphabet[(bits >> pending) & 0x3F];
    }
  }
  if (pending > 0) out += alphabet[(bits << (6 - pending)) & 0x3F];
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hex number the digits spell, or -1 when one of them is no hex digit.
int hex_number(std::string_view digits) {
  int value = 0;
  for (const char digit : digits) {
    const int v = hex_value(digit);
    if (v < 0) return -1;
    value = value * 16 + v;
  }
  return value;
}

// One character of the text as it may have been spelled: the character, and the bytes it took.
struct Spelled {
  std::uint32_t character;
  std::size_t length;
};

Spelled spelled_at(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  if (rest.size() >= 3 && rest[0] == '%') {
    if (const int value = hex_number(rest.substr(1, 2)); value >= 0) return {static_cast<std::uint32_t>(value), 3};
  }
  if (rest.size() >= 6 && rest.substr(0, 2) == "\\u") {
    if (const int value = hex_number(rest.substr(2, 4)); value >= 0) return {static_cast<std::uint32_t>(value), 6};
  }
  if (rest.size() >= 2 && rest[0] == '\\' && std::string_view("\"\\/").find(rest[1]) != std::string_view::npos) {
    return {static_cast<unsigned char>(rest[1]), 2};
  }
  return {static_cast<unsigned char>(rest[0]), 1};
}

// Knuth-Morris-Pratt over the text's characters: each is looked at once, whatever the pattern.
class Matcher {
 public:
  explicit Matcher(std::string pattern) : pattern_(std::move(pattern)), fallback_(pattern_.size(), 0) {
    for (std::size_t i = 1, matched = 0; i < pattern_.size(); ++i) {
      while (matched > 0 && pattern_[i] != pattern_[matched]) matched = fallback_[matched - 1];
      if (pattern_[i] == pattern_[matched]) ++matched;
      fallback_[i] = matched;
    }
  }

  std::size_t size() const { return pattern_.size(); }

  // Takes the next character; true when the pattern ends with it.
  bool feed(std::uint32_t character) {
    while (matched_ > 0 && character != unit(matched_)) matched_ = fallback_[matched_ - 1];
    if (character == unit(matched_)) ++matched_;
    if (matched_ < pattern_.size()) return false;
    matched_ = fallback_[matched_ - 1];
    return true;
  }

 private:
  std::uint32_t unit(std::size_t i) const { return static_cast<unsigned char>(pattern_[i]); }

  std::string pattern_;
  std::vector<std::size_t> fallback_;
  std::size_t matched_ = 0;
};

// The key's spellings in one base64 alphabet, wherever it begins in what was encoded: at `offset` bytes
// (0, 1 or 2) past a three-byte boundary, the characters that carry the key's bits alone (the first ones
// carry bits of what came before), then the last one, which the key shares with what follows (zero bits
// when it ends the data), and the padding, which depends only on where the key ends.
void add_base64_spellings(std::vector<std::string>& spellings, std::string_view key, std::string_view alphabet) {
  constexpr std::size_t BYTE = 8;
  constexpr std::size_t CHARACTER = 6;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    const std::string encoded = base64(std::string(offset, '\0') + std::string(key), alphabet);
    const std::size_t first = (BYTE * offset + CHARACTER - 1) / CHARACTER;
    const std::size_t last = BYTE * (offset + key.size()) / CHARACTER;
    if (last > first) spellings.push_back(encoded.substr(first, last - first));
    const std::string ending = encoded.substr(first);
    spellings.push_back(ending);
    spellings.push_back(ending + std::string((3 - (offset + key.size()) % 3) % 3, '='));
  }
}

}  // namespace

std::string without_key(std::string_view text, std::string_view key) {
  if (key.empty()) return std::string(text);
  std::vector<std::string> spellings{std::string(key)};
  for (const std::string_view alphabet : {BASE64, BASE64_URL}) add_base64_spellings(spellings, key, alphabet);
  std::sort(spellings.begin(), spellings.end());
  spellings.erase(std::unique(spellings.begin(), spellings.end()), spellings.end());
  std::vector<Matcher> matchers(spellings.begin(), spellings.end());
  std::size_t longest = 0;
  for (const Matcher& matcher : matchers) longest = std::max(longest, matcher.size());

  // Where each of the latest characters began, so a match that ends at one finds where it began.
  std::vector<std::size_t> starts(longest);
  struct Span {
    std::size_t begin, end;
  };
  std::vector<Span> spans;
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const Spelled spelled = spelled_at(text, at);
    starts[count % longest] = at;
    at += spelled.length;
    for (Matcher& matcher : matchers) {
      if (matcher.feed(spelled.character)) spans.push_back({starts[(count + 1 - matcher.size()) % longest], at});
    }
  }
  // Each matcher's spans come in order, but a longer spelling can begin before a shorter one that ended first.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });

  std::string hidden;
  hidden.reserve(text.size());
  std::size_t copied = 0;  // the text before this is in `hidden`, shown or hidden
  for (const Span& span : spans) {
    if (span.begin >= copied) {
      hidden.append(text.substr(copied, span.begin - copied));
      hidden.append(HIDDEN);
    }
    // A span overlapping one hidden already widens it.
    copied = std::max(copied, span.end);
  }
  hidden.append(text.substr(copied));
  return hidden;
}

}  // namespace pendra
