// A btpc texture decoded as every texture upload reads it: 3 bytes per pixel, blue, green, red.
// The player, the viewer's inspector and the command line decode textures through this one
// function, so that what they show or write is what is uploaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "btpc/btpc.h"
#include "core/failure.h"

namespace kavelo::btpc {

// Decodes the size bytes at stream and widens the result with toThreeBytesPerPixel. Fails
// (Malformed, image untouched) for a stream that cannot be decoded, or that declares more than
// maxPixels pixels, and for one of two planes, which no upload reads. streamPlanes, when given,
// gets the plane count the stream itself holds.
std::optional<Failure> decodeTexture(const unsigned char* stream, std::size_t size, DecodedImage& image,
                                     std::int64_t maxPixels = kBtpcMaxPixels, int* streamPlanes = nullptr);

}  // namespace kavelo::btpc
