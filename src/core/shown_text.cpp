#include "core/shown_text.h"

namespace pendra {
namespace {

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string shown_text(std::string_view text) {
  if (text.size() <= SHOWN_TEXT_MAX_BYTES) return std::string(text);
  std::size_t end = SHOWN_TEXT_MAX_BYTES - CUT_MARK.size();
  // A cut inside a character would leave part of it; UTF-8 marks the (at most three) bytes that continue one.
  for (int stepped = 0; stepped < 3 && end > 0 && is_continuation_byte(text[end]); ++stepped) --end;
  std::string shown(text.substr(0, end));
  shown += CUT_MARK;
  return shown;
}

}  // namespace pendra
