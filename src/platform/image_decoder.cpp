/*
 * Turns PNG or ICO bytes into a tightly packed 8-bit RGBA pixel array. decode_image checks the
 * content. PNG data goes straight to decode_png. For an ICO header, largest_ico_entry scans the
 * directory and picks one entry, whose bytes must themselves be PNG and take the same path.
 * decode_png has GdkPixbuf decode the data and copies each pixel into four bytes.
 */
#include "platform/image_decoder.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace pendra {
namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t ICO_HEADER_SIZE = 6;
constexpr std::size_t ICO_ENTRY_SIZE = 16;
constexpr std::uint16_t ICO_TYPE_ICON = 1;

// Little-endian, as ICO fields are stored: the bytes 0x10 0x02 read as 0x0210, that is 528.
std::uint16_t read_u16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

bool is_png(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof PNG_SIGNATURE && std::memcmp(data.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

// The ICO header: reserved 0, type 1 (an icon, not a cursor), at least one entry.
bool is_ico(std::span<const std::uint8_t> data) {
  return data.size() >= ICO_HEADER_SIZE && read_u16(data, 0) == 0 && read_u16(data, 2) == ICO_TYPE_ICON &&
         read_u16(data, 4) > 0;
}

struct IcoEntry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits_per_pixel = 0;
  std::span<const std::uint8_t> image;
};

Result<IcoEntry> largest_ico_entry(std::span<const std::uint8_t> data) {
  const std::size_t count = read_u16(data, 4);
  // Each directory entry is 16 bytes after the 6-byte header, so 3 entries need at least 54 bytes.
  // The count is above zero, because is_ico checks it before this is called.
  if (data.size() < ICO_HEADER_SIZE + count * ICO_ENTRY_SIZE) {
    return fail(fmt::format("the ICO directory of {} entries is cut short", count));
  }
  std::optional<IcoEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    // Within an entry, byte 0 is the width, byte 1 the height, bytes 6–7 the bits per pixel, bytes
    // 8–11 the image size and bytes 12–15 its offset.
    const std::size_t at = ICO_HEADER_SIZE + i * ICO_ENTRY_SIZE;
    const std::uint32_t size = read_u32(data, at + 8);
    const std::uint32_t offset = read_u32(data, at + 12);
    // Offset plus size is never computed, so the check cannot overflow. In a 100-byte file, offset
    // 90 with size 20 fails because 20 exceeds 100 - 90.
    if (offset > data.size() || size > data.size() - offset) {
      return fail(fmt::format("ICO entry {} lies outside the file", i + 1));
    }
    // A width or height byte of 0 means 256 pixels.
    IcoEntry entry{data[at] == 0 ? 256u : data[at], data[at + 1] == 0 ? 256u : data[at + 1], read_u16(data, at + 6),
                   data.subspan(offset, size)};
    // An entry replaces the best one only when its area is strictly larger, or equal with more
    // bits per pixel; a full tie keeps the earlier entry.
    auto area = [](const IcoEntry& e) { return static_cast<std::uint64_t>(e.width) * e.height; };
    if (!best || area(entry) > area(*best) ||
        (area(entry) == area(*best) && entry.bits_per_pixel > best->bits_per_pixel)) {
      best = entry;
    }
  }
  return *best;
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(gdk_pixbuf_loader_new_with_type("png", nullptr),
                                                                     g_object_unref);
  if (!loader) return fail("no PNG decoder is available");
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
  // Closing also reports a truncated image; it must happen even after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (!written || !closed) {
    std::string message = error != nullptr ? error->message : "the PNG image is damaged";
    if (error != nullptr) g_error_free(error);
    return fail(message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The copy below reads three colour bytes per pixel, plus a fourth when there is alpha, so only
  // 8-bit samples with at least three channels are accepted.
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) {
    return fail("the PNG image has an unexpected pixel format");
  }
  const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
  const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);

  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // Four bytes per pixel whatever the source's channels: a 3x2 image takes 24 bytes.
  image.pixels.resize(width * height * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::size_t y = 0; y < height; ++y) {
    // Rows start stride bytes apart, which may be more than width times channels, so each row is
    // found from its own start.
    const guchar* pixel = rows + y * stride;
    for (std::size_t x = 0; x < width; ++x, pixel += channels, out += 4) {
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
      // Without alpha, each pixel is made fully opaque.
      out[3] = alpha ? pixel[3] : 0xff;
    }
  }
  return image;
}

}  // namespace

Result<RgbaImage> decode_image(std::span<const std::uint8_t> data) {
  if (is_png(data)) return decode_png(data);
  if (!is_ico(data)) return fail("the data is neither an ICO nor a PNG image");
  auto entry = largest_ico_entry(data);
  if (!entry) return fail(entry.error());
  if (!is_png(entry.value().image)) {
    return fail(
        fmt::format("the {}x{} ICO entry is not stored as a PNG image", entry.value().width, entry.value().height));
  }
  return decode_png(entry.value().image);
}

}  // namespace pendra
