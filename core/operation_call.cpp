#include "core/operand_decoding.h"

namespace kavelo {

bool callOperation(GraphicInterface& target, nat opcode, const nat* operands) {
  switch (opcode) {
#define KV_CALL_plain(name, opcode) \
  case opcode:                      \
    callDecoded<&GraphicInterface::name>(target, operands); \
    return true;
#define KV_CALL_flow KV_CALL_plain
#define KV_CALL_payload(name, opcode)
#define X(name, opcode, form, result, ...) KV_CALL_##form(name, opcode)
    KAVELO_OPERATIONS(X)
#undef X
    default:
      return false;
  }
}

}  // namespace kavelo
