// Text number readers shared by the STL and OBJ readers.
//
// Each fetches its first byte from the stream itself (never looking at the look-ahead it was
// given), skips white space, and on success leaves in lookAhead the byte that ended the number
// (consumed from the stream), or the number's last byte when the stream ended right after it.
// On failure the stream and lookAhead are wherever reading stopped.
//
// readFloat accepts [sign] digits [. digits] [e|E int] and [sign] . digits [e|E int]; it
// fails beyond the float range and on exponents that would take a number other than zero below
// it ('1e-38'; '0e-1' is 0).
#pragma once

#include <cstdint>

#include "streams/streams.h"

bool readFloat(IReadFile& file, bit8& lookAhead, float& result);
bool readInt(IReadFile& file, bit8& lookAhead, std::int32_t& result);
bool readUnsigned(IReadFile& file, bit8& lookAhead, std::uint32_t& result);
