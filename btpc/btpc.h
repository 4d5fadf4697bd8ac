// The btpc image decoder (binary tree predictive coding, stream version 4).
#pragma once

#include "core/limits.h"
#include "streams/streams.h"

// Streams with more rows or columns than kBtpcMaxSide, or more pixels than kBtpcMaxPixels, are
// rejected, so a hostile header cannot ask for an unbounded allocation or decoding time.
using kavelo::kBtpcMaxPixels;
using kavelo::kBtpcMaxSide;

// Decodes the btpc stream whose magic sits at position 0 of stream. On success sets nx to the
// column count, ny to the row count, bpp to the plane count (1 or 3) and data to a new array of
// nx * ny * bpp bytes (rows top first, planes interleaved), which the caller releases with
// delete[]. On rejection returns false and leaves every output untouched.
// Re-entrant: every table belongs to the call.
bool dbtpc(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp);
