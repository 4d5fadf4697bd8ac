/*
 * Turns each operation call into its opcode word followed by its operand words. One expansion of
 * KAVELO_OPERATIONS defines all the overrides, the form of an operation choosing a plain, flow or
 * payload body, which the per-kind macros fill in. Plain and flow bodies end in instruction(),
 * payload bodies in payloadInstruction(), and the subclass decides where the words go. The word
 * arrays live on the stack of the call and payload bytes stay the caller's, so a subclass must
 * copy whatever it keeps.
 */
#include "core/instruction_encoder.h"

#include <bit>

#include "core/operation_info.h"

namespace kavelo {
namespace {

inline nat word(std::int32_t v) { return nat(v); }
// The bit pattern is kept, not the value converted: 1.0f becomes 0x3F800000.
inline nat word(float v) { return std::bit_cast<nat>(v); }
inline nat word(bool v) { return v ? 1u : 0u; }  // flags are stored as 0 or 1

}  // namespace

// Word operands become words; the position of label and yieldAt is never stored.
#define KV_ENC_i(n) , word(n)
// Each stored kind brings its own leading comma, so the list can follow the opcode directly: two
// stored operands give {opcode, word(a), word(b)}, and a kind that stores nothing leaves no stray
// comma.
#define KV_ENC_I(n) , word(n)
#define KV_ENC_F(n) , word(n)
#define KV_ENC_C(n) , word(n)
#define KV_ENC_B(n) , word(n)
#define KV_ENC_S(n) , word(n)
#define KV_ENC_P(n) , word(n)
#define KV_ENC_M(n) , word(n)
#define KV_ENC_f(n) , word(n)
#define KV_ENC_b(n) , word(n)
#define KV_ENC_pos(n)
// Payload kinds add no word, which keeps the array in a payload body down to the opcode and the
// leading operands.
#define KV_ENC_mask(n)
#define KV_ENC_pixels(n)
#define KV_ENC_stream(n)
#define KV_ENC_ints(n)
#define KV_ENC_floats(n)
#define KV_ENCODE(kind, name) KV_ENC_##kind(name)
// A position is dropped from the words, so this cast is its only use and keeps the parameter from
// being reported as unused. A flow operation with a kind not listed here does not compile.
#define KV_IGNORE_pos(n) (void)(n);
#define KV_IGNORE_i(n)
#define KV_IGNORE_I(n)
#define KV_IGNORE_F(n)
#define KV_IGNORE_C(n)
#define KV_IGNORE_f(n)
#define KV_IGNORE(kind, name) KV_IGNORE_##kind(name)
// The payload argument of a payload operation.
#define KV_PAYLOAD_i(n)
#define KV_PAYLOAD_I(n)
#define KV_PAYLOAD_F(n)
// Only the payload argument survives the mapping and becomes the bytes initializer, so a payload
// operation must have exactly one such argument.
#define KV_PAYLOAD_mask(n) n
#define KV_PAYLOAD_pixels(n) n
#define KV_PAYLOAD_stream(n) n
#define KV_PAYLOAD_ints(n) n
#define KV_PAYLOAD_floats(n) n
#define KV_PAYLOAD(kind, name) KV_PAYLOAD_##kind(name)

#define KV_DEFINE_plain(name, opcode, result, ...)                              \
  KV_RESULT_##result InstructionEncoder::name(KV_LIST(KV_PARAM, __VA_ARGS__)) { \
    const nat words[] = {nat(opcode) KV_MAP(KV_ENCODE, __VA_ARGS__)};           \
    instruction(words, nat(sizeof words / sizeof words[0]));                    \
    KV_WRITER_RETURN_##result                                                   \
  }
// A flow form carries an argument of its own, so pasting its name yields a call of this macro; it
// swallows that argument and leaves the name of the real macro, which then takes the operation's
// list. Payload forms work the same way.
#define KV_DEFINE_flow(kind) KV_DEFINE_flow_
#define KV_DEFINE_flow_(name, opcode, result, ...)                              \
  KV_RESULT_##result InstructionEncoder::name(KV_LIST(KV_PARAM, __VA_ARGS__)) { \
    KV_MAP(KV_IGNORE, __VA_ARGS__)                                              \
    const nat words[] = {nat(opcode) KV_MAP(KV_ENCODE, __VA_ARGS__)};           \
    instruction(words, nat(sizeof words / sizeof words[0]));                    \
    KV_WRITER_RETURN_##result                                                   \
  }
// Payload operations: the leading operand words, and the payload sized by the one size rule
// (nothing for a negative size or count).
#define KV_DEFINE_payload(memory) KV_DEFINE_payload_
// A negative size hands on no bytes, but the leading words keep the negative value, so playing the
// result stops there with BadSize. The zero-filled copy gives the size rule two readable words
// even when the operation has fewer. The initializers follow the field order of
// PayloadInstruction, and the body returns no value, so a payload operation must have a void
// result.
#define KV_DEFINE_payload_(name, opcode, result, ...)                                                     \
  KV_RESULT_##result InstructionEncoder::name(KV_LIST(KV_PARAM, __VA_ARGS__)) {                           \
    constexpr const OperationInfo& op = kOperations[operationIndexOf(opcode)];                            \
    const nat words[] = {nat(opcode) KV_MAP(KV_ENCODE, __VA_ARGS__)};                                     \
    constexpr nat leading = nat(sizeof words / sizeof words[0]) - 1;                                      \
    static_assert(leading == wordOperandCount(op) && leading <= 2);                                       \
    nat leadingWords[2] = {}; /* the size rule reads at most two */                                       \
    for (nat k = 0; k < leading; ++k) leadingWords[k] = words[1 + k];                                     \
    const PayloadSize sized = payloadSize(payloadShape(op), leadingWords);                                \
    PayloadInstruction instruction{nat(opcode),                                                           \
                                   op.memoryOpcode,                                                       \
                                   {},                                                                    \
                                   leading,                                                               \
                                   KV_MAP(KV_PAYLOAD, __VA_ARGS__),                                       \
                                   sized.check == PayloadCheck::negative ? 0 : std::size_t(sized.bytes)}; \
    for (nat k = 0; k < leading; ++k) instruction.leading[k] = leadingWords[k];                           \
    payloadInstruction(instruction);                                                                      \
  }
#define X(name, opcode, form, result, ...) KV_DEFINE_##form(name, opcode, result, __VA_ARGS__)
KAVELO_OPERATIONS(X)
#undef X

std::size_t pixelBytes(std::int32_t width, std::int32_t height) {
  // Using the size rule of the encoder keeps this equal to the byteCount that a pixels payload of
  // the same width and height is handed on with.
  const nat leading[] = {nat(width), nat(height)};
  return std::size_t(payloadSize(OperandKind::pixels, leading).bytes);
}

}  // namespace kavelo
