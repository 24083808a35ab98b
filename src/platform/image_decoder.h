#pragma once
// The image decoder: ICO or PNG data, recognised by content, to 8-bit RGBA pixels.

#include <cstdint>
#include <span>

#include "core/result.h"
#include "core/shell.h"

namespace pendra {

// An ICO file yields its largest entry (on a tie, the deeper colour, then the earlier entry); entries
// must be stored as PNG images. Fails with a text naming what is wrong with the data.
Result<RgbaImage> decode_image(std::span<const std::uint8_t> data);

}  // namespace pendra
