// The btpc image decoder (binary tree predictive coding, stream version 4).
#pragma once

#include <cstdint>
#include <memory>

#include "core/limits.h"
#include "streams/streams.h"

// Streams with more rows or columns than kBtpcMaxSide, or more pixels than kBtpcMaxPixels, are
// rejected, so a hostile header cannot ask for an unbounded allocation or decoding time.
using kavelo::kBtpcMaxPixels;
using kavelo::kBtpcMaxSide;

namespace kavelo::btpc {

// width x height pixels of `planes` interleaved bytes (1 to 3), rows top first, no row padding.
struct DecodedImage {
  int width = 0;
  int height = 0;
  int planes = 0;
  std::unique_ptr<unsigned char[]> pixels;
};

// Decodes the btpc stream whose magic sits at position 0 of stream. Streams that declare more
// than maxPixels pixels (kBtpcMaxPixels at most) are rejected; on rejection returns false and
// leaves image untouched. Re-entrant: every table belongs to the call.
bool decode(IReadSeekFile& stream, DecodedImage& image, std::int64_t maxPixels = kBtpcMaxPixels);

// Makes image 3 bytes per pixel, the form textures are uploaded in: three planes stay as they
// are, a grey image is widened to grey blue-green-red, and two planes are refused (false, image
// untouched) because no upload reads them.
bool toThreeBytesPerPixel(DecodedImage& image);

}  // namespace kavelo::btpc

// The decoder entry that programs and exported code call. On success sets nx to the column
// count, ny to the row count, bpp to the plane count (1 to 3) and data to a new array of
// nx * ny * bpp bytes, which the caller releases with delete[]. On rejection returns false and
// leaves every output untouched.
bool dbtpc(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp);
