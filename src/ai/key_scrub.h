#pragma once
// An API key taken out of a text that may echo it: a provider's error reply, a redirect target.

#include <string>
#include <string_view>

namespace pendra {

// The text with every spelling of the key replaced by "***": as it stands, with any of its characters
// written as a JSON escape ("\u0073", "\/") or percent-encoded ("%2d", "%2D"), and the whole key in
// base64 (either alphabet, padded or not, and wherever it begins in what was encoded: "Bearer " and the
// key, say) spelled the same ways. One pass over the text; an empty key hides nothing.
std::string without_key(std::string_view text, std::string_view key);

}  // namespace pendra
