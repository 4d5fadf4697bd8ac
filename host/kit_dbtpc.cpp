// The kit's dbtpc. Exported code uploads what dbtpc returns as 3 bytes per pixel, so the kit hands
// it only such images, as the player uploads them: a grey image is widened to grey blue-green-red,
// and an image of two planes is refused (the player uploads nothing for it either).
#include "btpc/btpc.h"

bool dbtpc(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp) {
  kavelo::btpc::DecodedImage image;
  if (!kavelo::btpc::decode(stream, image) || !kavelo::btpc::toThreeBytesPerPixel(image)) return false;
  nx = image.width;
  ny = image.height;
  bpp = image.planes;
  data = image.pixels.release();
  return true;
}
