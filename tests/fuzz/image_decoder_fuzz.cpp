// Any bytes: decode_image never crashes, and an image it yields has exactly its four bytes per pixel.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = pendra::decode_image(std::span<const std::uint8_t>(data, size));
  if (!image.ok()) return 0;
  const auto& decoded = image.value();
  if (decoded.width == 0 || decoded.height == 0) std::abort();
  if (decoded.pixels.size() != std::size_t{decoded.width} * decoded.height * 4) std::abort();
  return 0;
}
