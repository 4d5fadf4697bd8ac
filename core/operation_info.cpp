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
  const auto* it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                    [](const OperationInfo* op, std::string_view n) { return op->name < n; });
  return (it != sorted.end() && (*it)->name == name) ? *it : nullptr;
}

nat instructionLength(const nat* words, std::size_t available) {
  if (available == 0) return 0;
  const nat opcode = words[0];
  // References mean nothing outside the program that made them, and the block jump is no
  // instruction of a file.
  if (memoryFormIndexOf(opcode) >= 0 || opcode == kOp_blockJump) return 0;
  const int k = opcode < kOpcodeLimit ? operationIndexOf(opcode) : -1;
  if (k < 0) return 0;
  const OperationInfo& op = kOperations[k];
  std::uint64_t length = 1 + wordOperandCount(op);
  if (op.form == OperationForm::payload) {
    if (available < length) return 0;
    const PayloadSize size = payloadSize(payloadShape(op), words + 1);
    if (size.check != PayloadCheck::ok) return 0;
    length += payloadWords(size.bytes);
  }
  if (length > available) return 0;
  return nat(length);
}

}  // namespace kavelo
