// Hand-made btpc streams for tests: a text header, quantizer bytes, M, then bits written one
// field at a time, so a test controls exactly which bits the decoder meets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "btpc/btpc.h"
#include "streams/pseudo_read_seek_file.h"

namespace kavelo::test {

class StreamBuilder {
 public:
  StreamBuilder(const std::string& text, std::vector<int> quantizers, int maxValue) {
    bytes_.assign(text.begin(), text.end());
    for (int q : quantizers) bytes_.push_back(std::uint8_t(q));
    bytes_.push_back(std::uint8_t(maxValue));
  }
  void put(unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_ == 0) bits_.push_back(0);
      if ((value >> i) & 1) bits_.back() |= std::uint8_t(0x80 >> bit_);
      bit_ = (bit_ + 1) % 8;
    }
  }
  void bit(int b) { put(unsigned(b), 1); }
  // A table of one symbol (longest 0): decoding it reads no bits.
  void single(int symbol) {
    put(0, 4);
    put(unsigned(symbol), 8);
  }
  // A table giving the listed symbols the 8-bit codes 0, 1, 2, ... in order.
  void fixed(std::initializer_list<int> symbols) {
    put(8, 4);
    for (int l = 1; l < 8; ++l) put(0, 8);
    put(unsigned(symbols.size()), 8);
    for (int s : symbols) put(unsigned(s), 8);
  }
  // The code of the i-th symbol of a fixed table.
  void code(int i) { put(unsigned(i), 8); }
  // A table giving the listed symbols the codes 0, 1, 2, ... of `length` bits (1 to 12).
  void ofLength(int length, std::initializer_list<int> symbols) {
    put(unsigned(length), 4);
    for (int l = 1; l < length; ++l) put(0, 8);
    put(unsigned(symbols.size()), 8);
    for (int s : symbols) put(unsigned(s), 8);
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> all = bytes_;
    all.insert(all.end(), bits_.begin(), bits_.end());
    return all;
  }

 private:
  std::vector<std::uint8_t> bytes_, bits_;
  int bit_ = 0;
};

struct Decoded {
  bool ok = false;
  int nx = -1, ny = -1, bpp = -1;
  bool dataTouched = false;
  std::vector<std::uint8_t> pixels;
  int at(int row, int col, int plane = 0) const { return pixels[std::size_t((row * nx + col) * bpp + plane)]; }
};

inline Decoded decodeFrom(IReadSeekFile& file) {
  Decoded d;
  unsigned char* data = nullptr;
  d.ok = dbtpc(file, d.nx, d.ny, data, d.bpp);
  d.dataTouched = data != nullptr;
  if (d.ok && data) d.pixels.assign(data, data + std::size_t(d.nx) * d.ny * d.bpp);
  delete[] data;
  return d;
}

inline Decoded decode(const std::vector<std::uint8_t>& stream) {
  PseudoReadSeekFile file(CArrRef<bit8>(stream.data(), nat(stream.size())));
  return decodeFrom(file);
}

}  // namespace kavelo::test
