#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/shell.h"

namespace pendra {

// A new pixbuf holding a copy of the image's pixels (the caller owns the reference); null when the
// image's size and pixels disagree.
GdkPixbuf* pixbuf_from_image(const RgbaImage& image);

}  // namespace pendra
