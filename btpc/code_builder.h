// Canonical prefix codes for the encoder: lengths from symbol frequencies (Huffman), limited to
// 12 bits and to at most 255 codes of one length, so that the table fits the stream's form.
#pragma once

#include <cstdint>
#include <vector>

#include "btpc/bit_writer.h"

namespace kavelo::btpc {

struct PrefixCode {
  int longest = 0;
  int counts[13] = {};                // codes of each length (counts[0] = 1 when longest is 0)
  std::vector<std::uint8_t> symbols;  // in code order
  std::uint16_t code[256] = {};
  std::uint8_t length[256] = {};
};

// A code for every symbol of nonzero frequency; with fewer than two such symbols the code has
// longest 0 and costs no bits per symbol.
PrefixCode buildCode(const std::uint32_t frequency[256]);

// Writes the table in the stream's form: longest, the counts, the symbols.
void writeTable(BitWriter& out, const PrefixCode& code);

}  // namespace kavelo::btpc
