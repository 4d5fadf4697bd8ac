// Bits into bytes, most significant first; the last byte is padded with zero bits.
#pragma once

#include <cstdint>
#include <vector>

namespace kavelo::btpc {

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // n bits of value (n up to 24).
  void put(unsigned value, int n) {
    acc_ = (acc_ << n) | (value & ((1u << n) - 1));
    bits_ += n;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(std::uint8_t(acc_ >> bits_));
    }
  }
  void finish() {
    if (bits_ > 0) put(0, 8 - bits_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

}  // namespace kavelo::btpc
