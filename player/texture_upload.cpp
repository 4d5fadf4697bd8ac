// buildMipmapsBtpc: decodes a btpc stream carried in the program and uploads it exactly as an
// inline texture, through buildMipmaps.
#include "btpc/texture_decode.h"
#include "player/gl_player.h"

void GlPlayer::buildMipmapsBtpc(std::int32_t size, const bit8* stream) {
  if (size < 0) return;
  kavelo::btpc::DecodedImage image;
  // The upload reads 3 bytes per pixel: a grey image is widened so that it shows as grey
  // instead of being read past its end; two planes upload nothing.
  if (kavelo::btpc::decodeTexture(stream, std::size_t(size), image, btpcPixelLimit_)) return;
  buildMipmaps(image.width, image.height, image.pixels.get());
}
