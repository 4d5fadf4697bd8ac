/*
 * Delivers bytes from a block refilled from a stream, or directly from the caller's memory, while
 * keeping track of lines and progress. Bytes from pos_ up to len_ are still to be delivered.
 * Before bytes leave the buffer, their line feeds are added to linesBefore_, and line() adds those
 * already passed in the present block.
 */
#include "import/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace kavelo::import {

ByteReader::ByteReader(IReadFile& file, const ReadProgress* progress)
    : file_(&file), progress_(progress), owned_(new bit8[kBlock]), buf_(owned_.get()) {}

// Starting as ended keeps refill and peek from touching file_, which is null here.
ByteReader::ByteReader(const bit8* data, std::size_t size) : buf_(data), len_(size), ended_(true) {}

bool ByteReader::refill() {
  if (ended_) return false;
  linesBefore_ += std::uint64_t(std::count(buf_, buf_ + len_, bit8('\n')));
  pos_ = len_ = 0;
  const nat got = file_->read(owned_.get(), 1, nat(kBlock));
  consumed_ += got;
  reportProgress();
  if (got == 0) {
    ended_ = true;
    return false;
  }
  len_ = got;
  return true;
}

std::size_t ByteReader::peek(bit8* out, std::size_t n) {
  if (len_ - pos_ < n && !ended_) {
    // Move the rest to the front and top the block up.
    linesBefore_ += std::uint64_t(std::count(buf_, buf_ + pos_, bit8('\n')));
    // The two ranges can overlap, hence memmove.
    std::memmove(owned_.get(), buf_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    while (len_ < n && !ended_) {
      const nat got = file_->read(owned_.get() + len_, 1, nat(kBlock - len_));
      consumed_ += got;
      if (got == 0) ended_ = true;
      len_ += got;
    }
  }
  const std::size_t have = std::min(n, len_ - pos_);
  std::memcpy(out, buf_ + pos_, have);
  return have;
}

void ByteReader::skip(std::size_t n) {
  bit8 c;
  while (n-- > 0 && next(c)) {
  }
}

std::uint64_t ByteReader::line() const {
  const bit8* b = buf_;
  std::uint64_t lf = linesBefore_ + std::uint64_t(std::count(b, b + pos_, bit8('\n')));
  // The line feed just delivered still belongs to the line it ends.
  if (pos_ > 0 && b[pos_ - 1] == '\n' && lf > 0) --lf;
  return lf + 1;
}

void ByteReader::reportProgress() {
  if (!progress_ || !progress_->report || progress_->streamBytes == 0) return;
  double f = double(consumed_) / double(progress_->streamBytes);
  if (f > 1.0) f = 1.0;
  const double at = progress_->from + (progress_->to - progress_->from) * f;
  // Steps under half a percent are not reported, except once the whole stream has been fetched.
  if (at - lastReported_ < 0.005 && f < 1.0) return;
  lastReported_ = at;
  progress_->report(at);
}

}  // namespace kavelo::import
