// A texture's pixels as an RGB image: texture pixels are 3 bytes, blue, green, red (a btpc
// texture as btpc::decodeTexture hands it, like a raw one).
#pragma once

#include <cstddef>

#include "png/png_image.h"

namespace kavelo {

inline Image textureImage(const unsigned char* bgr, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  image.pixels.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* px = bgr + 3 * i;
    unsigned char* out = &image.pixels[3 * i];
    out[0] = px[2];
    out[1] = px[1];
    out[2] = px[0];
  }
  return image;
}

}  // namespace kavelo
