// Turning operand words into the arguments of an operation, driven by the operation's own
// parameter types.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "core/graphic_interface.h"

static_assert(std::endian::native == std::endian::little, "program words are little-endian");

namespace kavelo {

template <class T>
T decodeOperand(nat word);
template <>
inline std::int32_t decodeOperand<std::int32_t>(nat word) {
  return std::int32_t(word);
}
template <>
inline float decodeOperand<float>(nat word) {
  return std::bit_cast<float>(word);
}
template <>
inline bool decodeOperand<bool>(nat word) {
  return (word & 0xFFu) != 0;
}  // bits 8-31 ignored

template <class>
struct OperationArity;
template <class R, class... A>
struct OperationArity<R (GraphicInterface::*)(A...)> {
  static constexpr std::size_t value = sizeof...(A);
};

template <auto F, class R, class... A, std::size_t... I>
inline R callWithWords(GraphicInterface& target, const nat* operands, R (GraphicInterface::*)(A...),
                       std::index_sequence<I...>) {
  return (target.*F)(decodeOperand<A>(operands[I])...);
}

// Calls operation F on target with the operand words at operands.
template <auto F>
inline auto callDecoded(GraphicInterface& target, const nat* operands) {
  return callWithWords<F>(target, operands, F, std::make_index_sequence<OperationArity<decltype(F)>::value>{});
}

template <auto F, class R, class... A, std::size_t... I>
inline R callWithPayloadWords(GraphicInterface& target, const nat* operands, const void* payload,
                              R (GraphicInterface::*)(A...), std::index_sequence<I...>) {
  using Args = std::tuple<A...>;
  using Payload = std::tuple_element_t<sizeof...(A) - 1, Args>;
  return (target.*F)(decodeOperand<std::tuple_element_t<I, Args>>(operands[I])..., static_cast<Payload>(payload));
}

// Calls payload operation F on target with the operand words at operands and the payload.
template <auto F>
inline auto callWithPayload(GraphicInterface& target, const nat* operands, const void* payload) {
  return callWithPayloadWords<F>(target, operands, payload, F,
                                 std::make_index_sequence<OperationArity<decltype(F)>::value - 1>{});
}

}  // namespace kavelo

namespace kavelo {
// A position is never held in a word: label and yieldAt called from words get none.
template <>
inline Position decodeOperand<Position>(nat) {
  return nullptr;
}

// Calls the operation of opcode (a plain or flow form) with its operand words; false when the
// opcode has no such form.
bool callOperation(GraphicInterface& target, nat opcode, const nat* operands);
// Calls the payload operation of opcode with its leading operand words and its payload; false
// when opcode is no payload operation.
bool callPayloadOperation(GraphicInterface& target, nat opcode, const nat* operands, const void* payload);
}  // namespace kavelo
