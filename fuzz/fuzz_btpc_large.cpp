// A btpc stream of any size decoded with a cap of 1 M pixels: the other btpc targets skip images
// above 65,536 pixels for speed, this one reaches the level walk of large images (up to
// 1024 x 1024) and checks that the cap rejects every image above it before decoding.
#include <cstdint>
#include <limits>

#include "btpc/btpc.h"
#include "streams/pseudo_read_seek_file.h"

namespace {
constexpr std::int64_t kCap = std::int64_t(1) << 20;
volatile unsigned char sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<nat>::max()) return 0;
  PseudoReadSeekFile stream(CArrRef<bit8>(data, nat(size)));
  kavelo::btpc::DecodedImage image;
  if (!kavelo::btpc::decode(stream, image, kCap)) return 0;
  if (std::int64_t(image.width) * image.height > kCap || image.planes < 1 || image.planes > 3) __builtin_trap();
  unsigned char sum = 0;
  const std::size_t n = std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.planes);
  for (std::size_t i = 0; i < n; ++i) sum ^= image.pixels[i];
  sink = sum;
  return 0;
}
