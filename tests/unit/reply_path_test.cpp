/*
 * Checks how string_at reads a ReplyPath out of a JSON body: a table of bodies pins down when it
 * finds the string, finds nothing, or rejects the text as not JSON. A second test counts the
 * allocations made on deeply nested input. The global operator new is replaced so that allocations
 * are counted, but only on the thread that turned counting on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ai/reply_path.h"

// Every allocation of this test program goes through here, so that a test can count those of its own
// thread while it runs a step.
namespace {
// Thread-local, so allocations made by other threads (for example gtest's own) never enter a
// test's count.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

// A zero size asks malloc for one byte so that a valid empty request still returns a unique
// pointer instead of a possibly null one that would throw. The count is taken before malloc, so a
// failed allocation is counted too.
void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// GCC reads free() of what the operator new above returned as a mismatch; it is its own malloc's block.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Both the plain and the sized forms hand the block back to free, matching the malloc in operator
// new; the size is not needed.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace pendra {
namespace {

// How many allocations the work makes on this thread.
template <class Work>
std::size_t allocations_of(Work work) {
  // The counter is reset before the flag is raised and read after it drops, so only work's own
  // allocations are returned.
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

// Member choices, then the first element of its array, then members message and content.
const ReplyPath PATH{"choices", FirstElement{}, "message", "content"};

// Maps the two levels of the result to text: an empty outer result is a parse failure, an empty
// inner value means the path led to no string.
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
  // Rows expect what a parsed tree would hold: the last of repeated members wins, names match only
  // exactly (no prefix either way), and only an object root with an array at choices can succeed.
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
      {"a member whose name begins with the step's", R"({"choices":[{"messages":{"content":"Hi"}}]})", "nothing"},
      {"the last member so", R"({"choices":[{"message":{"contents":"Hi"}}]})", "nothing"},
      {"a member whose name the step's begins with", R"({"choice":[{"message":{"content":"Hi"}}]})", "nothing"},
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
  // The deep value sits before choices under another member, so the reader must skip all of it to
  // reach the path.
  const std::string body = R"({"other":)" + deep + R"(,"choices":[{"message":{"content":"Hi"}}]})";
  std::string found;
  // A tree would hold a container for each of the 100,000 levels; the reader keeps a few growing buffers.
  EXPECT_LT(allocations_of([&] { found = outcome(body); }), 200u);
  EXPECT_EQ(found, "found: Hi");
  // The deep array alone is a root that is no object, so it gives nothing, still within the same
  // small allocation bound.
  EXPECT_LT(allocations_of([&] { found = outcome(deep); }), 200u);
  EXPECT_EQ(found, "nothing");
}

}  // namespace
}  // namespace pendra
