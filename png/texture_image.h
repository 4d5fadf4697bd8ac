// A decoded or raw texture as an RGB or grey image: texture pixels hold their planes in
// blue-green-red order.
#pragma once

#include <cstddef>

#include "png/png_image.h"

namespace kavelo {

// planes 3: blue, green, red -> RGB; 1: grey; 2: blue, green -> RGB with no red.
inline Image textureImage(const unsigned char* pixels, int width, int height, int planes) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = planes == 1 ? 1 : 3;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  image.pixels.resize(count * std::size_t(image.channels));
  if (planes == 1) {
    image.pixels.assign(pixels, pixels + count);
    return image;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* px = pixels + i * std::size_t(planes);
    unsigned char* out = &image.pixels[3 * i];
    out[0] = planes == 3 ? px[2] : 0;
    out[1] = px[1];
    out[2] = px[0];
  }
  return image;
}

}  // namespace kavelo
