// buildMipmapsBtpc: decodes a btpc stream carried in the program and uploads it exactly as an
// inline texture, through buildMipmaps.
#include "btpc/btpc.h"
#include "player/gl_player.h"
#include "streams/pseudo_read_seek_file.h"

void GlPlayer::buildMipmapsBtpc(std::int32_t size, const bit8* stream) {
  if (size < 0) return;
  PseudoReadSeekFile file(CArrRef<bit8>(stream, nat(size)));  // reads the bytes in place
  kavelo::btpc::DecodedImage image;
  // The upload reads 3 bytes per pixel: a grey image is widened so that it shows as grey
  // instead of being read past its end; two planes upload nothing.
  if (!kavelo::btpc::decode(file, image, btpcPixelLimit_) || !kavelo::btpc::toThreeBytesPerPixel(image)) return;
  buildMipmaps(image.width, image.height, image.pixels.get());
}
