// A PNG file of any content read as `btpc encode` reads it, then encoded as btpc (lossless, and
// once more with coarse quantizers) and decoded again: lossless must give back every pixel, and
// the encoder's own reconstruction must be what the decoder makes of its stream.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "btpc/btpc.h"
#include "btpc/btpc_encoder.h"
#include "png/png_image.h"
#include "streams/pseudo_read_seek_file.h"

namespace {

// Pixels as the command hands them to the encoder: blue, green, red, or one grey plane.
std::vector<unsigned char> texturePixels(const kavelo::Image& image, int planes) {
  const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
  std::vector<unsigned char> pixels(count * std::size_t(planes));
  for (std::size_t i = 0; i < count; ++i) {
    if (image.channels == 1) {
      pixels[i] = image.pixels[i];
    } else {
      for (int c = 0; c < 3; ++c) pixels[3 * i + std::size_t(c)] = image.pixels[3 * i + std::size_t(2 - c)];
    }
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::Image image;
  if (kavelo::readPngMemory(data, size, image)) return 0;
  // Large pictures take no path that small ones do not; they only cost the run its speed.
  if (std::int64_t(image.width) * image.height > (1 << 16)) return 0;
  const int planes = image.channels == 1 ? 1 : 3;
  const std::vector<unsigned char> pixels = texturePixels(image, planes);
  // Planes are padded to 2^levels on each side: 0 to 6 levels keep small images small (a 1 x 1
  // picture at 9 levels is coded as 512 x 512, seconds under the sanitizers, on no other path).
  const int levels = int(size % 7);
  for (int quantizer : {1, 1 + int(size % 200)}) {
    kavelo::BtpcEncodeOptions options;
    options.levels = levels;
    options.quantizers = kavelo::uniformQuantizers(levels, quantizer);
    std::vector<unsigned char> stream, reconstruction;
    if (kavelo::encodeBtpc(pixels.data(), image.width, image.height, planes, options, stream, &reconstruction))
      continue;
    PseudoReadSeekFile file(CArrRef<bit8>(stream.data(), nat(stream.size())));
    kavelo::btpc::DecodedImage decoded;
    if (!kavelo::btpc::decode(file, decoded)) __builtin_trap();  // the encoder's own stream
    if (decoded.width != image.width || decoded.height != image.height || decoded.planes != planes) __builtin_trap();
    if (reconstruction.size() != pixels.size() ||
        std::memcmp(decoded.pixels.get(), reconstruction.data(), pixels.size()) != 0)
      __builtin_trap();
    if (quantizer == 1 && reconstruction != pixels) __builtin_trap();  // lossless
  }
  return 0;
}
