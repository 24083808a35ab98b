/*
 * Counts the non-overlapping places where a piece appears in a text.
 */
#include "support/occurrences.h"

namespace pendra::test {

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  // Each search resumes past the last match, so "aaaa" holds "aa" twice.
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

}  // namespace pendra::test
