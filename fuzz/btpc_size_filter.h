// btpc images too big to be worth a fuzzer's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kavelo::fuzz {

// The rows x columns a btpc header declares (0 when it is no btpc header), read leniently.
inline long long btpcDeclaredPixels(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMagic = 7, kWindow = 32;
  if (size < kMagic || std::memcmp(data, "btpc 4.", kMagic) != 0) return 0;
  const std::uint8_t* p = data + kMagic;
  const std::uint8_t* end = data + (size < kMagic + kWindow ? size : kMagic + kWindow);
  auto blank = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (p < end && blank(*p)) ++p;
  while (p < end && *p && !blank(*p)) ++p;  // the format token
  long long side[2] = {0, 0};
  for (long long& s : side) {
    while (p < end && blank(*p)) ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    while (p < end && *p >= '0' && *p <= '9' && s < (1 << 20)) s = s * 10 + (*p++ - '0');
  }
  return side[0] * side[1];
}

// The targets skip every image above 65536 pixels: big images take no path that small ones
// with the same level count do not (planes are padded to the level size anyway), and each
// costs up to a second of the run under the sanitizers. (The decoder's own pixel cap is tested
// by tests/hostile/inputs/btpc-huge-from-tiny-stream.btpc.)
inline constexpr long long kBtpcFuzzPixels = 1 << 16;
inline bool btpcImageTooBigToFuzz(const std::uint8_t* data, std::size_t size) {
  return btpcDeclaredPixels(data, size) > kBtpcFuzzPixels;
}

}  // namespace kavelo::fuzz
