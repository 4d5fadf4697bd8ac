/*
 * Runs the shared number parsers over a file stream, fetching one byte at a time through a small
 * adapter.
 */
#include "import/number_readers.h"

#include "import/number_parsing.h"

namespace {

// The parsers need c unchanged at the end of data, so getByte must leave it alone when it fails.
struct StreamBytes {
  IReadFile& file;
  bool next(bit8& c) { return file.getByte(&c); }
};

}  // namespace

bool readFloat(IReadFile& file, bit8& lookAhead, float& result) {
  StreamBytes s{file};
  return kavelo::import::parseFloat(s, lookAhead, result);
}

bool readInt(IReadFile& file, bit8& lookAhead, std::int32_t& result) {
  StreamBytes s{file};
  return kavelo::import::parseInt(s, lookAhead, result);
}

bool readUnsigned(IReadFile& file, bit8& lookAhead, std::uint32_t& result) {
  StreamBytes s{file};
  return kavelo::import::parseUnsigned(s, lookAhead, result);
}
