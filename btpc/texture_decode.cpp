#include "btpc/texture_decode.h"

#include <cstdint>

#include "streams/pseudo_read_seek_file.h"

namespace kavelo::btpc {
namespace {

Failure malformed(const char* text) { return {FailureKind::Malformed, text, {}, {}, {}}; }

}  // namespace

std::optional<Failure> decodeTexture(const unsigned char* stream, std::size_t size, DecodedImage& image,
                                     std::int64_t maxPixels, int* streamPlanes) {
  // A stream longer than a stream can count is not one that can be decoded.
  if (size > std::size_t(UINT32_MAX)) return malformed("not a btpc stream that can be decoded");
  PseudoReadSeekFile file(CArrRef<bit8>(stream, nat(size)));  // reads the bytes in place
  DecodedImage decoded;
  if (!decode(file, decoded, maxPixels)) return malformed("not a btpc stream that can be decoded");
  const int planes = decoded.planes;
  if (planes == 2) return malformed("a btpc stream of two planes, which no texture upload reads");
  if (!toThreeBytesPerPixel(decoded)) return noMemory({}, "widen the texture to 3 bytes per pixel");
  image = std::move(decoded);
  if (streamPlanes) *streamPlanes = planes;
  return std::nullopt;
}

}  // namespace kavelo::btpc
