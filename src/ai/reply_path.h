#pragma once
// The one string a provider's reply holds at its reply path, read straight from the body's text: no
// JSON tree is built, so a reply costs a small multiple of its size however it is nested.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace pendra {

// One step of a reply path: a member of an object, or the first element of an array.
struct FirstElement {};
using PathStep = std::variant<std::string_view, FirstElement>;
using ReplyPath = std::vector<PathStep>;

// Fails when the body is not one JSON value (the parser's message); otherwise the string at the path,
// or nothing when a member is missing, an array is empty, a value has the wrong kind or the last one is
// not a string. A repeated member counts as its last occurrence, as when the body is read into a tree.
Result<std::optional<std::string>> string_at(std::string_view body, const ReplyPath& path);

}  // namespace pendra
