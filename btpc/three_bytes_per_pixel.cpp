// Decoded planes as the 3 bytes per pixel that a texture upload reads.
#include <cstddef>
#include <new>

#include "btpc/btpc.h"

namespace kavelo::btpc {

bool toThreeBytesPerPixel(DecodedImage& image) {
  if (image.planes == 3) return true;
  if (image.planes != 1 || !image.pixels) return false;
  const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
  std::unique_ptr<unsigned char[]> bgr(new (std::nothrow) unsigned char[count * 3]);
  if (!bgr) return false;
  const unsigned char* grey = image.pixels.get();
  for (std::size_t k = 0; k < count; ++k) bgr[3 * k] = bgr[3 * k + 1] = bgr[3 * k + 2] = grey[k];
  image.pixels = std::move(bgr);
  image.planes = 3;
  return true;
}

}  // namespace kavelo::btpc
