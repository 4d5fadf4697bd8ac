#include "core/instruction_encoder.h"

#include <bit>

namespace kavelo {
namespace {

inline nat word(std::int32_t v) { return nat(v); }
inline nat word(float v) { return std::bit_cast<nat>(v); }
inline nat word(bool v) { return v ? 1u : 0u; }  // flags are stored as 0 or 1

}  // namespace

// Word operands become words; the position of label and yieldAt is never stored.
#define KV_ENC_i(n) , word(n)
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
#define KV_ENCODE(kind, name) KV_ENC_##kind(name)
#define KV_IGNORE_pos(n) (void)n;
#define KV_IGNORE_i(n)
#define KV_IGNORE_I(n)
#define KV_IGNORE_F(n)
#define KV_IGNORE_C(n)
#define KV_IGNORE_f(n)
#define KV_IGNORE(kind, name) KV_IGNORE_##kind(name)

#define KV_DEFINE_plain(name, opcode, result, ...)                                          \
  KV_RESULT_##result InstructionEncoder::name(KV_LIST(KV_PARAM, __VA_ARGS__)) {            \
    const nat words[] = {nat(opcode) KV_MAP(KV_ENCODE, __VA_ARGS__)};                       \
    instruction(words, nat(sizeof words / sizeof words[0]));                                \
    KV_WRITER_RETURN_##result                                                               \
  }
#define KV_DEFINE_flow(name, opcode, result, ...)                                           \
  KV_RESULT_##result InstructionEncoder::name(KV_LIST(KV_PARAM, __VA_ARGS__)) {            \
    KV_MAP(KV_IGNORE, __VA_ARGS__)                                                          \
    const nat words[] = {nat(opcode) KV_MAP(KV_ENCODE, __VA_ARGS__)};                       \
    instruction(words, nat(sizeof words / sizeof words[0]));                                \
    KV_WRITER_RETURN_##result                                                               \
  }
#define KV_DEFINE_payload(...)
#define X(name, opcode, form, result, ...) KV_DEFINE_##form(name, opcode, result, __VA_ARGS__)
KAVELO_OPERATIONS(X)
#undef X

void InstructionEncoder::polygonStipple(const bit8* mask) {
  payloadInstruction({69, 70, {}, 0, mask, 128});
}

void InstructionEncoder::buildMipmaps(std::int32_t width, std::int32_t height, const bit8* pixels) {
  payloadInstruction({114, 115, {word(width), word(height)}, 2, pixels, pixelBytes(width, height)});
}

void InstructionEncoder::buildMipmapsBtpc(std::int32_t size, const bit8* stream) {
  payloadInstruction({197, 198, {word(size)}, 1, stream, size < 0 ? 0 : std::size_t(size)});
}

void InstructionEncoder::loadIntArray(std::int32_t first, std::int32_t count, const std::int32_t* values) {
  payloadInstruction({189, 191, {word(first), word(count)}, 2, values, count < 0 ? 0 : std::size_t(count) * 4});
}

void InstructionEncoder::loadFloatArray(std::int32_t first, std::int32_t count, const float* values) {
  payloadInstruction({190, 192, {word(first), word(count)}, 2, values, count < 0 ? 0 : std::size_t(count) * 4});
}

}  // namespace kavelo
