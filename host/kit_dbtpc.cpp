// The kit's dbtpc. Exported code uploads what dbtpc returns as 3 bytes per pixel, so the kit hands
// it only such images, as the player uploads them: a grey image is widened to grey blue-green-red,
// and an image of two planes is refused (the player uploads nothing for it either).
#include <cstddef>
#include <memory>
#include <new>

#include "btpc/btpc.h"

// The decoder itself, compiled into the kit under this name.
bool kavelo_decodeBtpcPlanes(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp);

bool dbtpc(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp) {
  int width = 0, height = 0, planes = 0;
  unsigned char* decoded = nullptr;
  if (!kavelo_decodeBtpcPlanes(stream, width, height, decoded, planes)) return false;
  std::unique_ptr<unsigned char[]> image(decoded);
  if (planes == 1) {
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::unique_ptr<unsigned char[]> bgr(new (std::nothrow) unsigned char[pixels * 3]);
    if (!bgr) return false;
    for (std::size_t k = 0; k < pixels; ++k) bgr[3 * k] = bgr[3 * k + 1] = bgr[3 * k + 2] = image[k];
    image = std::move(bgr);
  } else if (planes != 3) {
    return false;
  }
  nx = width;
  ny = height;
  bpp = 3;
  data = image.release();
  return true;
}
