// Any text: parse_hotkey never crashes, never keeps META, and its id is modifiers << 16 | key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/hotkey.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = pendra::parse_hotkey(text);
  if (!parsed.ok()) return 0;
  const auto& hotkey = parsed.value();
  if (hotkey.modifiers & pendra::modifier::META) std::abort();
  if (hotkey.id != ((hotkey.modifiers << 16) | hotkey.key)) std::abort();
  return 0;
}
