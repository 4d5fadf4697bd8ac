// The player's decoder call, seen through the linker (--wrap): images too big to be worth the
// fuzzer's time are rejected before they reach it (see btpc_size_filter.h).
#include <cstdint>

#include "btpc/btpc.h"
#include "fuzz/btpc_size_filter.h"

extern "C" bool __real__Z5dbtpcR13IReadSeekFileRiS1_RPhS1_(IReadSeekFile&, int&, int&, unsigned char*&, int&);

extern "C" bool __wrap__Z5dbtpcR13IReadSeekFileRiS1_RPhS1_(IReadSeekFile& stream, int& nx, int& ny,
                                                          unsigned char*& data, int& bpp) {
  std::uint8_t head[39];
  const nat got = stream.read(head, 1, sizeof head);
  stream.rewind();
  if (got <= sizeof head && kavelo::fuzz::btpcImageTooBigToFuzz(head, got)) return false;
  return __real__Z5dbtpcR13IReadSeekFileRiS1_RPhS1_(stream, nx, ny, data, bpp);
}
