/*
 * Fills one shared buffer from a byte range of a file, split into 8 MiB pieces that the pool's
 * tasks read independently by absolute offset.
 */
#include "import/work_pool.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kavelo::import {

bool readInParallel(WorkPool& pool, int fd, std::uint64_t offset, std::size_t size, std::uint8_t* out) {
  constexpr std::size_t kPiece = std::size_t(8) << 20;
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<char> ok(pieces, 0);
  pool.run(pieces, [&](std::size_t k) {
    std::size_t at = k * kPiece, end = std::min(size, at + kPiece);
    while (at < end) {
      // pread may return fewer bytes than asked, so the loop continues from there; end of file or
      // an error leaves the piece's flag 0.
      const ssize_t got = ::pread(fd, out + at, end - at, off_t(offset + at));
      if (got <= 0) return;
      at += std::size_t(got);
    }
    ok[k] = 1;
  });
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

}  // namespace kavelo::import
