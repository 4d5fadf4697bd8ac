// A btpc stream of any content given to the decoder, as the texture upload gives it.
#include <cstdint>
#include <limits>

#include "btpc/btpc.h"
#include "fuzz/btpc_size_filter.h"
#include "streams/pseudo_read_seek_file.h"

namespace {
volatile unsigned char sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<nat>::max() || kavelo::fuzz::btpcImageTooBigToFuzz(data, size)) return 0;
  PseudoReadSeekFile stream(CArrRef<bit8>(data, nat(size)));
  int nx = -1, ny = -1, bpp = -1;
  unsigned char* pixels = nullptr;
  if (dbtpc(stream, nx, ny, pixels, bpp)) {
    // Every byte of the image must have been allocated.
    if (nx <= 0 || ny <= 0 || bpp < 1 || bpp > 3) __builtin_trap();
    unsigned char sum = 0;
    for (std::size_t i = 0, n = std::size_t(nx) * std::size_t(ny) * std::size_t(bpp); i < n; ++i) sum ^= pixels[i];
    sink = sum;
    delete[] pixels;
  } else if (pixels != nullptr || nx != -1 || ny != -1 || bpp != -1) {
    __builtin_trap();  // a rejected stream leaves the outputs untouched
  }
  return 0;
}
