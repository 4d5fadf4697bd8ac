/*
 * Turns an opcode known only at run time into a call of the matching GraphicInterface method,
 * through switches whose cases are generated from the operation table. callOperation has cases for
 * the plain and flow forms, callPayloadOperation for the payload forms, and other opcodes give
 * false.
 */
#include "core/operand_decoding.h"

namespace kavelo {

bool callOperation(GraphicInterface& target, nat opcode, const nat* operands) {
  switch (opcode) {
#define KV_CALL_plain(name, opcode)                         \
  case opcode:                                              \
    callDecoded<&GraphicInterface::name>(target, operands); \
    return true;
// A form such as flow(loop) expands to the name of the plain macro, which then takes (name,
// opcode).
#define KV_CALL_flow(kind) KV_CALL_plain
#define KV_CALL_payload(memory) KV_CALL_none
#define KV_CALL_none(name, opcode)
#define X(name, opcode, form, result, ...) KV_CALL_##form(name, opcode)
    KAVELO_OPERATIONS(X)
#undef X
    default: return false;
  }
}

bool callPayloadOperation(GraphicInterface& target, nat opcode, const nat* operands, const void* payload) {
  switch (opcode) {
#define KV_PAYLOAD_CALL_plain(name, opcode)
#define KV_PAYLOAD_CALL_flow(kind) KV_PAYLOAD_CALL_plain
#define KV_PAYLOAD_CALL_payload(memory) KV_PAYLOAD_CALL_
#define KV_PAYLOAD_CALL_(name, opcode)                                   \
  case opcode:                                                           \
    callWithPayload<&GraphicInterface::name>(target, operands, payload); \
    return true;
#define X(name, opcode, form, result, ...) KV_PAYLOAD_CALL_##form(name, opcode)
    KAVELO_OPERATIONS(X)
#undef X
    default: return false;
  }
}

}  // namespace kavelo
