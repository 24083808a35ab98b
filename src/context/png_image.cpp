/*
 * Decodes PNG bytes through a gdk-pixbuf loader into an RgbaImage of tightly packed 4-byte pixels.
 * A loader failure, or a pixel format other than 8 bits per sample with at least three channels,
 * gives a failure text beginning "Failed to load icon: ". Otherwise each row is read from its
 * row-stride offset, and images without alpha get an opaque alpha of 255.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

#include "context/app_context.h"

namespace pendra {

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  // The unique_ptr unreferences the loader on every return path; the pixbuf taken from the loader
  // belongs to it and is only read before returning.
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(gdk_pixbuf_loader_new_with_type("png", nullptr),
                                                                     g_object_unref);
  GError* error = nullptr;
  if (!loader || !gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error)) {
    // With no GError set, the failure came from creating the loader, hence the fixed text.
    std::string message = error ? error->message : "no PNG loader";
    if (error) g_error_free(error);
    return fail("Failed to load icon: " + message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) {
    return fail("Failed to load icon: unexpected pixel format");
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);

  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    // The row stride may exceed width times channels because of padding, so each row start is
    // computed from the stride rather than following on from the previous row.
    const guchar* row = rows + static_cast<std::ptrdiff_t>(y) * stride;
    if (alpha && channels == 4) {
      // RGBA rows already have the output layout and are copied whole.
      out = std::copy(row, row + static_cast<std::ptrdiff_t>(width) * 4, out);
      continue;
    }
    // Example: a 3-channel row of width 2 reads 6 bytes and writes 8, each pixel with an alpha of
    // 255.
    for (const guchar* pixel = row; pixel < row + static_cast<std::ptrdiff_t>(width) * channels; pixel += channels) {
      *out++ = pixel[0];
      *out++ = pixel[1];
      *out++ = pixel[2];
      *out++ = alpha ? pixel[3] : 255;
    }
  }
  return image;
}

}  // namespace pendra
