// The last steps of a decode, shared with the encoder's reconstruction: chroma replication,
// the fixed-point colour conversion and the interleaved output.
#pragma once

#include "btpc/model.h"

namespace kavelo::btpc {

// Copies every even-row, even-column sample of the colour-difference planes into its 2 x 2
// block. Copies that would fall outside the plane (an odd padded height) are skipped; those
// rows are never output.
void replicateChroma(PlaneView planes[], int rows, int cols);

// Writes rows x cols pixels of `count` interleaved planes into out; with colourY the planes
// hold luminance and two colour differences and are converted, clipped to clipMax.
void interleave(const PlaneView planes[], int count, int rows, int cols, bool colourY, int clipMax, Byte* out);

}  // namespace kavelo::btpc
