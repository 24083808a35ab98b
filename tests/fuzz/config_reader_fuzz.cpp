// Any text: the reader never crashes, and every record it accepts writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = pendra::read_config(text);
  if (!read.ok()) return 0;
  pendra::AppConfig config = read.value();
  config.api_key.reset();  // the writer always stores null
  auto again = pendra::read_config(std::string_view(pendra::config_text(config)));
  if (!again.ok()) std::abort();
  // Texts that were not UTF-8 are written as U+FFFD; compare what the writer wrote twice.
  if (pendra::config_text(again.value()) != pendra::config_text(config)) std::abort();
  return 0;
}
