// The btpc encoder: writes a stream that dbtpc decodes to the encoder's own reconstruction
// (exactly the source pixels when every quantizer is 1 and no colour conversion is asked for).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace kavelo {

struct BtpcEncodeOptions {
  int levels = 4;               // resolution levels L, 0 to 9
  std::vector<int> quantizers;  // 2L values 1 to 255, coarsest level first (centre, midpoint); empty: all 1
  bool colourY = false;         // code luminance and two colour differences (3 planes only)
  bool reducedChroma = false;   // colour differences without their finest level (colourY only)
  int maxValue = -1;            // the maximum sample value M; -1: the largest sample (255 with colourY)
};

// The same quantizer q for every band of every level.
std::vector<int> uniformQuantizers(int levels, int q);

// Encodes rows x cols pixels of `planes` interleaved 8-bit planes (1 to 3), laid out as dbtpc
// delivers them. With colourY the pixels are taken as the decoder's conversion delivers them:
// plane 1 carries the first colour difference, plane 2 the second, plane 0 the remainder.
// reconstruction (optional) receives exactly the bytes dbtpc will decode from the stream. None
// when the stream was made; otherwise why not (Malformed for an image or options that cannot be
// encoded, NoMemory), without a file: the caller names it.
std::optional<Failure> encodeBtpc(const unsigned char* pixels, int cols, int rows, int planes,
                                  const BtpcEncodeOptions& options, std::vector<unsigned char>& stream,
                                  std::vector<unsigned char>* reconstruction);

}  // namespace kavelo
