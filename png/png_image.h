// A small PNG reader and writer over libpng for 8-bit images: grey (1 channel), RGB (3) or
// RGBA (4), rows top first, tightly packed. Each function returns none when it succeeded and the
// one Failure when it did not (Malformed for an image that cannot be read or encoded, NoMemory,
// CannotWrite for a file that cannot be written), naming the file where there is one; nothing is
// thrown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace kavelo {

struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;  // height rows of width * channels bytes
};

// The largest width or height that readPng accepts, so a hostile header cannot ask for an
// unbounded allocation.
inline constexpr int kMaxPngSide = 16384;

// Reads a PNG file into 8-bit RGB (colour sources) or grey (grey sources); alpha is composed
// onto black, 16-bit samples are reduced to 8 bits.
std::optional<Failure> readPng(const std::string& path, Image& image);
std::optional<Failure> readPngMemory(const unsigned char* bytes, std::size_t size, Image& image);

// Writes an 8-bit grey, RGB or RGBA image, encoded row by row into the file as it is written (the
// pixels are compressed once). The file appears complete or not at all: it is written under a
// temporary name in the same folder and renamed over path.
std::optional<Failure> writePng(const std::string& path, const Image& image);
// Writes height rows of width pixels of 3 bytes, blue-green-red (a texture's), as an RGB PNG,
// encoded row by row into the file as it is written: neither a copy of the pixels nor the
// encoded file is held in memory, and the pixels are compressed once.
std::optional<Failure> writeBgrPng(const std::string& path, const unsigned char* bgr, int width, int height);
std::optional<Failure> encodePng(const Image& image, std::vector<unsigned char>& out);

}  // namespace kavelo
