// The decoder's bit reader and prefix-code tables. Bytes come from the stream in blocks of 2048;
// past the end of the stream the reader delivers zero bytes without end.
#pragma once

#include <cstdint>
#include <cstring>

#include "import/streams.h"

namespace kavelo::btpc {

class BitReader {
 public:
  explicit BitReader(IReadSeekFile& stream) : stream_(stream) {}
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // At least 56 valid bits in the accumulator afterwards (bits are consumed from the top).
  void fill() {
    while (bits_ < 56) {
      if (next_ == end_ && !refill()) {
        const int k = (63 - bits_) >> 3;  // whole zero bytes past the end
        acc_ <<= 8 * k;
        bits_ += 8 * k;
        return;
      }
      if (end_ - next_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, next_, 8);
        w = __builtin_bswap64(w);
        const int k = (63 - bits_) >> 3;
        acc_ = (acc_ << (8 * k)) | (w >> (64 - 8 * k));
        next_ += k;
        bits_ += 8 * k;
        return;
      }
      acc_ = (acc_ << 8) | *next_++;
      bits_ += 8;
    }
  }
  // n bits (1 to 16), most significant first.
  unsigned bits(int n) {
    if (bits_ < n) fill();
    bits_ -= n;
    return unsigned(acc_ >> bits_) & ((1u << n) - 1);
  }
  unsigned bit() {
    if (bits_ == 0) fill();
    --bits_;
    return unsigned(acc_ >> bits_) & 1u;
  }
  // The next n bits (0 to 16) without consuming them.
  unsigned peek(int n) {
    if (bits_ < n) fill();
    return unsigned(acc_ >> (bits_ - n)) & ((1u << n) - 1);
  }
  void skip(int n) { bits_ -= n; }

 private:
  bool refill() {
    if (exhausted_) return false;
    nat got = stream_.read(buffer_, 1, sizeof buffer_);
    if (got > sizeof buffer_) got = sizeof buffer_;  // a misbehaving stream cannot overrun the buffer
    if (got == 0) {
      exhausted_ = true;
      return false;
    }
    next_ = buffer_;
    end_ = buffer_ + got;
    return true;
  }

  IReadSeekFile& stream_;
  std::uint8_t buffer_[2048];
  const std::uint8_t* next_ = buffer_;
  const std::uint8_t* end_ = buffer_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  bool exhausted_ = false;
};

// One canonical prefix code of at most 12 bits, decoded by one lookup.
class CodeTable {
 public:
  static constexpr int kMaxLength = 12;

  // Reads a table; false for a table no valid stream carries (longest above 12, more than 256
  // symbols, or lengths over-subscribed so that codes would not fit).
  bool read(BitReader& in) {
    longest_ = int(in.bits(4));
    if (longest_ > kMaxLength) return false;
    int counts[kMaxLength + 1] = {};
    int total = 0;
    if (longest_ == 0) {
      counts[0] = total = 1;
    } else {
      for (int l = 1; l <= longest_; ++l) total += counts[l] = int(in.bits(8));
    }
    if (total > 256) return false;
    std::uint8_t symbols[256];
    for (int i = 0; i < total; ++i) symbols[i] = std::uint8_t(in.bits(8));
    if (longest_ == 0) {
      lookup_[0] = symbols[0];
      return true;
    }
    // Entries no code covers are marked: decoding one of them rejects the stream.
    const int size = 1 << longest_;
    for (int i = 0; i < size; ++i) lookup_[i] = kUncovered;
    int code = 0, s = 0;
    for (int l = 1; l <= longest_; ++l) {
      for (int i = 0; i < counts[l]; ++i, ++s, ++code) {
        if (code >= (1 << l)) return false;
        const int first = code << (longest_ - l), span = 1 << (longest_ - l);
        const std::uint16_t entry = std::uint16_t(symbols[s] | (l << 8));
        for (int j = 0; j < span; ++j) lookup_[first + j] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol; sets bad when the bits select no code.
  int decode(BitReader& in, bool& bad) const {
    const std::uint16_t entry = lookup_[in.peek(longest_)];
    int length = entry >> 8;
    if (length > longest_) {
      bad = true;
      length = 0;
    }
    in.skip(length);
    return entry & 0xFF;
  }

 private:
  static constexpr std::uint16_t kUncovered = 0xF00;  // length 15: above any valid length
  int longest_ = 0;
  std::uint16_t lookup_[1 << kMaxLength] = {};
};

}  // namespace kavelo::btpc
