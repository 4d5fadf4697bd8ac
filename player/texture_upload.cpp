// buildMipmapsBtpc: decodes a btpc stream carried in the program and uploads it exactly as an
// inline texture, through buildMipmaps.
#include <memory>

#include "btpc/btpc.h"
#include "streams/pseudo_read_seek_file.h"
#include "player/gl_player.h"

void GlPlayer::buildMipmapsBtpc(std::int32_t size, const bit8* stream) {
  if (size < 0) return;
  PseudoReadSeekFile file(CArrRef<bit8>(stream, nat(size)));  // reads the bytes in place
  int width = 0, height = 0, planes = 0;
  unsigned char* data = nullptr;
  const bool decoded = dbtpc(file, width, height, data, planes);
  std::unique_ptr<unsigned char[]> image(data);  // released in every case
  if (!decoded || !image) return;
  if (planes == 3) {
    buildMipmaps(width, height, image.get());
  } else if (planes == 1) {
    // The upload reads 3 bytes per pixel: a grey image is widened so that it shows as grey
    // instead of being read past its end.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::unique_ptr<unsigned char[]> bgr(new (std::nothrow) unsigned char[pixels * 3]);
    if (!bgr) return;
    for (std::size_t k = 0; k < pixels; ++k) bgr[3 * k] = bgr[3 * k + 1] = bgr[3 * k + 2] = image[k];
    buildMipmaps(width, height, bgr.get());
  }
}
