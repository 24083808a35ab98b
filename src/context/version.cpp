/*
 * Parses and prints semantic version texts. parse_version cuts off the build part at the first
 * "+", then the pre-release part at the first "-" of what remains, and then reads exactly three
 * dot-separated numbers. text() puts the parts back together in the same layout.
 */
#include <fmt/format.h>

#include <charconv>

#include "context/app_context.h"

namespace pendra {
namespace {

// Accepts non-empty dot-separated identifiers of ASCII letters, digits and "-": "rc.1" passes,
// while "rc..1", ".rc" and "rc." fail.
bool is_identifier_text(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t start = 0;;) {
    auto end = text.find('.', start);
    auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Leading zeros are refused ("0" passes, "01" fails); from_chars also fails on a sign, on
  // trailing characters, and on values past the uint64 range.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemanticVersion> parse_version(std::string_view text) {
  auto malformed = [&] { return fail(fmt::format("Invalid version '{}'", text)); };
  SemanticVersion version;
  std::string_view rest = text;
  // The build is split off first so that a "-" inside it, as in "1.0.0+a-b", stays part of the
  // build instead of starting a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    if (!is_identifier_text(version.build)) return malformed();
    rest = rest.substr(0, plus);
  }
  // The first dash that remains starts the pre-release, so "1.0.0-rc-1" has the pre-release
  // "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    if (!is_identifier_text(version.pre_release)) return malformed();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return malformed();
    // For the last piece dot is npos, so substr takes all of what remains.
    if (!parse_number(rest.substr(0, dot), *numbers[i])) return malformed();
    rest = last ? std::string_view() : rest.substr(dot + 1);
  }
  return version;
}

}  // namespace pendra
