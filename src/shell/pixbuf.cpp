/*
 * Copies an RGBA image into a new GdkPixbuf with alpha and 8 bits per channel, rows width*4 bytes
 * apart. A 2x3 image needs exactly 24 bytes; any other count gives null.
 */
#include "shell/pixbuf.h"

namespace pendra {

GdkPixbuf* pixbuf_from_image(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  GBytes* pixels = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(pixels);
  return pixbuf;
}

}  // namespace pendra
