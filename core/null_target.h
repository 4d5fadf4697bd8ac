// A target that does nothing and answers like a writing target: measures the interpreter alone
// and serves harnesses that only need a pass to run.
#pragma once

#include "core/graphic_interface.h"

namespace kavelo {

class NullTarget final : public GraphicInterface {
 public:
// The macro body reads as the function it defines.
// clang-format off
#define X(name, opcode, form, result, ...) \
  KV_RESULT_##result name(KV_LIST(KV_UNNAMED_PARAM, __VA_ARGS__)) override { KV_WRITER_RETURN_##result }
  // clang-format on
  KAVELO_OPERATIONS(X)
#undef X
};

}  // namespace kavelo
