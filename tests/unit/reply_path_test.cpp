#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/reply_path.h"

namespace pendra {
namespace {

const ReplyPath PATH{"choices", FirstElement{}, "message", "content"};

std::string outcome(std::string_view body) {
  auto found = string_at(body, PATH);
  if (!found) return "not JSON";
  return found.value() ? "found: " + *found.value() : "nothing";
}

TEST(ReplyPath, FindsTheStringAsTheTreeWouldHoldIt) {
  struct Row {
    const char* name;
    std::string body;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"the path", R"({"choices":[{"message":{"content":"Hi"}}]})", "found: Hi"},
      {"escapes decoded", R"({"choices":[{"message":{"content":"a\nb\u00e9"}}]})", "found: a\nb\xC3\xA9"},
      {"first element only", R"({"choices":[{"message":{"content":"1"}},{"message":{"content":"2"}}]})", "found: 1"},
      {"members around it",
       R"({"id":[[{}]],"choices":[{"x":{"content":"no"},"message":{"role":"a","content":"Hi"}}],"z":1})", "found: Hi"},
      {"a repeated member: the last counts",
       R"({"choices":[{"message":{"content":"first"}}],"choices":[{"message":{"content":"last"}}]})", "found: last"},
      {"a repeated member whose last is no string", R"({"choices":[{"message":{"content":"a","content":null}}]})",
       "nothing"},
      {"a later repeat without the path", R"({"choices":[{"message":{"content":"a"}}],"choices":[]})", "nothing"},
      {"a repeat deeper down", R"({"choices":[{"message":{"content":"a"},"message":{"content":"b"}}]})", "found: b"},
      {"no such member", R"({"choices":[{"msg":{"content":"Hi"}}]})", "nothing"},
      {"an empty array", R"({"choices":[]})", "nothing"},
      {"an object where an array belongs", R"({"choices":{"message":{"content":"Hi"}}})", "nothing"},
      {"a container where the string belongs", R"({"choices":[{"message":{"content":["Hi"]}}]})", "nothing"},
      {"the root an array", R"([{"choices":[{"message":{"content":"Hi"}}]}])", "nothing"},
      {"the root a string", R"("Hi")", "nothing"},
      {"text after the value", R"({"choices":[]} x)", "not JSON"},
      {"cut short", R"({"choices":[{"message":{"content":"Hi"}})", "not JSON"},
      {"bytes that are not UTF-8", "{\"choices\":[{\"message\":{\"content\":\"\xFF\"}}]}", "not JSON"},
      {"empty", "", "not JSON"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome(row.body), row.expected) << row.name;
}

TEST(ReplyPath, DeepNestingOffThePathIsReadWithoutATree) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(outcome(R"({"other":)" + deep + R"(,"choices":[{"message":{"content":"Hi"}}]})"), "found: Hi");
  EXPECT_EQ(outcome(deep), "nothing");
}

}  // namespace
}  // namespace pendra
