// The text header of a btpc stream: the magic, the descriptor token, the size, the quantizers
// and the maximum sample value.
#pragma once

#include <cstdint>
#include <string>

#include "streams/streams.h"

namespace kavelo::btpc {

struct StreamHeader {
  int planes = 1;
  int levels = 4;
  bool colourY = false;        // the first plane is luminance, the others colour differences
  bool reducedChroma = false;  // planes after the first lack their finest level
  int rows = 0, cols = 0;
  int quantizers[18] = {};  // q[1] .. q[2L], coarsest level first
  int maxValue = 255;
};

// Reads the header and leaves the stream right after the maximum sample value. False for a
// stream that is not btpc version 4, lies outside the limits of valid streams or declares more
// than maxPixels pixels.
bool readHeader(IReadSeekFile& stream, StreamHeader& header, std::int64_t maxPixels);

}  // namespace kavelo::btpc
