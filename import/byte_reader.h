// The readers' view of a stream: bytes fetched one at a time from a block buffer, so that the
// per-byte cost is an inline test instead of a call through the stream interface.
//
// Reading ahead moves the stream's own position past the bytes delivered. Line numbers are
// counted per block, not per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "import/read_report.h"
#include "streams/streams.h"

namespace kavelo::import {

class ByteReader {
 public:
  static constexpr std::size_t kBlock = 1 << 18;

  explicit ByteReader(IReadFile& file, const ReadProgress* progress = nullptr);
  // The bytes of memory that stays as it is while the reader is used; nothing is copied.
  ByteReader(const bit8* data, std::size_t size);

  // The next byte in c; false at the end of data, c unchanged.
  bool next(bit8& c) {
    if (pos_ == len_ && !refill()) return false;
    c = buf_[pos_++];
    return true;
  }
  // Up to n bytes ahead without consuming them; returns how many there are.
  std::size_t peek(bit8* out, std::size_t n);
  void skip(std::size_t n);

  // 1-based line of the last byte delivered.
  std::uint64_t line() const;

 private:
  bool refill();
  void reportProgress();

  IReadFile* file_ = nullptr;
  const ReadProgress* progress_ = nullptr;
  std::unique_ptr<bit8[]> owned_;  // the block a stream is read into
  const bit8* buf_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t linesBefore_ = 0;  // line feeds before buf_[0]
  std::uint64_t consumed_ = 0;     // bytes fetched from the stream so far, for progress
  double lastReported_ = -1.0;
  bool ended_ = false;
};

}  // namespace kavelo::import
