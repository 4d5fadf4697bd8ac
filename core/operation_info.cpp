#include "core/operation_info.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kavelo {

const OperationInfo* findOperation(std::string_view name) {
  // Sorted once by name for a binary search.
  static const auto sorted = [] {
    std::array<const OperationInfo*, kOperationCount> s{};
    for (int k = 0; k < kOperationCount; ++k) s[k] = &kOperations[k];
    std::sort(s.begin(), s.end(), [](auto a, auto b) { return std::string_view(a->name) < b->name; });
    return s;
  }();
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                             [](const OperationInfo* op, std::string_view n) { return op->name < n; });
  return (it != sorted.end() && (*it)->name == name) ? *it : nullptr;
}

nat instructionLength(const nat* words, std::size_t available) {
  if (available == 0) return 0;
  const nat opcode = words[0];
  std::uint64_t length = 0;
  switch (opcode) {
    case 114: {  // buildMipmaps: width, height, width*height*3 bytes
      if (available < 3) return 0;
      const std::int64_t w = std::int32_t(words[1]), h = std::int32_t(words[2]);
      if (w < 0 || h < 0) return 0;
      length = 3 + (std::uint64_t(w) * std::uint64_t(h) * 3 + 3) / 4;
      break;
    }
    case 189:
    case 190: {  // loadIntArray, loadFloatArray: first, count, count words
      if (available < 3) return 0;
      const std::int32_t count = std::int32_t(words[2]);
      if (count < 0) return 0;
      length = 3 + std::uint64_t(count);
      break;
    }
    case 197: {  // buildMipmapsBtpc: size, size bytes
      if (available < 2) return 0;
      const std::int32_t size = std::int32_t(words[1]);
      if (size < 0) return 0;
      length = 2 + (std::uint64_t(size) + 3) / 4;
      break;
    }
    case kOpPolygonStippleRef:
    case kOpBuildMipmapsRef:
    case kOpLoadIntArrayRef:
    case kOpLoadFloatArrayRef:
    case kOpBuildMipmapsBtpcRef:
      return 0;  // references mean nothing outside the program that made them
    default:
      length = opcode < kOpcodeLimit ? fixedLength(opcode) : 0;
      break;
  }
  if (length == 0 || length > available) return 0;
  return nat(length);
}

}  // namespace kavelo
