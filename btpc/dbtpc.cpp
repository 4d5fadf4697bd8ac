// dbtpc: the decoder's entry as programs call it, handing the decoded planes as they are.
#include "btpc/btpc.h"

bool dbtpc(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp) {
  kavelo::btpc::DecodedImage image;
  if (!kavelo::btpc::decode(stream, image)) return false;
  nx = image.width;
  ny = image.height;
  bpp = image.planes;
  data = image.pixels.release();
  return true;
}
