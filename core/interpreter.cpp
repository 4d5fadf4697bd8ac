// play and skipToBranchEnd: the one interpreter of programs.
//
// A program is hostile input: before an instruction is decoded its whole length is checked
// against the end of the run of words that holds it, sizes and counts are checked for sign and
// overflow, and references are resolved only by the program that made them.
#include <cstdint>

#include "core/graphic_interface.h"
#include "core/operand_decoding.h"
#include "core/operation_info.h"

using namespace kavelo;

namespace {

constexpr int kLoopDepth = 8;

// Words of an inline byte payload of n bytes.
inline std::uint64_t payloadWords(std::uint64_t bytes) { return (bytes + 3) / 4; }

}  // namespace

struct PassRunner {
  GraphicInterface& program;
  GraphicInterface& target;

  // Resolves the references of the in-memory forms; null when the program cannot.
  const void* payload(nat reference) { return program.resolvePayload(reference); }
  bool block(nat reference, Position& begin, Position& limit) {
    return program.resolveBlock(reference, begin, limit);
  }
  Position limitOf(Position p) { return program.segmentLimit(p); }
};

PassOutcome GraphicInterface::playPass(GraphicInterface& target, std::uint64_t instructionBudget) {
  PassRunner run{*this, target};
  Position p = target.resumePosition();
  if (!p) p = programStart();
  const Position end = programEnd();
  PassOutcome outcome;
  if (!p || p == end) return outcome;
  Position limit = run.limitOf(p);
  Position loopStart[kLoopDepth];
  int loops = 0;
  std::uint64_t executed = 0;

  auto stop = [&](PassStop why) {
    outcome.stop = why;
    outcome.at = p;
    outcome.executed = executed;
    return outcome;
  };

  // Threaded dispatch: every instruction ends with a jump of its own to the next one, so the
  // branch predictor learns the patterns of a scene. The table maps every opcode, unassigned
  // ones to the stop.
  void* dispatch[kOpcodeLimit + 1];
  for (auto& d : dispatch) d = &&unassigned;
#define X(name, opcode, form, result, ...) dispatch[opcode] = &&op_##opcode;
  KAVELO_OPERATIONS(X)
#undef X
  dispatch[kOpPolygonStippleRef] = &&stippleRef;
  dispatch[kOpBuildMipmapsRef] = &&mipmapsRef;
  dispatch[kOpBuildMipmapsBtpcRef] = &&btpcRef;
  dispatch[kOpLoadIntArrayRef] = &&arrayRef;
  dispatch[kOpLoadFloatArrayRef] = &&arrayRef;
  dispatch[kOpBlockJump] = &&blockJump;

// Goes on with the instruction at p.
// Every handler checks its own length against the limit before it reads, so none is needed here.
#define KV_NEXT                                                  \
  do {                                                           \
    if (p == end) goto finished;                                 \
    ++executed;                                                  \
    goto* dispatch[*p < kOpcodeLimit ? *p : kOpcodeLimit];       \
  } while (0)
// Checks that n words starting at p lie within the current run of words.
#define KV_NEED(n) \
  if (std::uint64_t(limit - p) < std::uint64_t(n)) return stop(PassStop::Truncated)

  KV_NEXT;

#define KV_CASE_plain(name, opcode, ...)                 \
  op_##opcode : {                                        \
    constexpr nat n = 1 + KV_NARGS(__VA_ARGS__);         \
    KV_NEED(n);                                          \
    callDecoded<&GraphicInterface::name>(target, p + 1); \
    p += n;                                              \
    KV_NEXT;                                             \
  }
#define KV_CASE_flow(...)
#define KV_CASE_payload(...)
#define X(name, opcode, form, result, ...) KV_CASE_##form(name, opcode, __VA_ARGS__)
  KAVELO_OPERATIONS(X)
#undef X
#undef KV_CASE_plain
#undef KV_CASE_flow
#undef KV_CASE_payload

// Conditional blocks: a false test skips to the matching else or endIf.
#define KV_IF_CASE(name, opcode)                               \
  op_##opcode : {                                              \
    KV_NEED(4);                                                \
    if (callDecoded<&GraphicInterface::name>(target, p + 1)) { \
      p += 4;                                                  \
    } else {                                                   \
      Position next = skipToBranchEnd(p + 4);                  \
      if (!next) return stop(PassStop::UnassignedOpcode);      \
      p = next;                                                \
      limit = run.limitOf(p);                                  \
    }                                                          \
    KV_NEXT;                                                   \
  }
  KV_IF_CASE(ifInt, 169)
  KV_IF_CASE(ifIntReg, 170)
  KV_IF_CASE(ifFloat, 171)
  KV_IF_CASE(ifFloatReg, 172)
#undef KV_IF_CASE

op_173 : {  // elseBranch
  KV_NEED(1);
  if (target.elseBranch()) {
    p += 1;
  } else {
    Position next = skipToBranchEnd(p + 1);
    if (!next) return stop(PassStop::UnassignedOpcode);
    p = next;
    limit = run.limitOf(p);
  }
  KV_NEXT;
}
op_175 : {  // doLoop
  KV_NEED(1);
  if (loops == kLoopDepth) return stop(PassStop::LoopTooDeep);
  target.doLoop();
  p += 1;
  loopStart[loops++] = p;
  KV_NEXT;
}

// A while that loops back checks the budget, so an endless loop cannot hang the caller.
#define KV_WHILE_CASE(name, opcode)                                    \
  op_##opcode : {                                                      \
    KV_NEED(4);                                                        \
    if (callDecoded<&GraphicInterface::name>(target, p + 1)) {         \
      if (loops == 0) return stop(PassStop::LoopWithoutDo);            \
      if (executed > instructionBudget) return stop(PassStop::Budget); \
      p = loopStart[loops - 1];                                        \
      limit = run.limitOf(p);                                          \
    } else {                                                           \
      p += 4;                                                          \
      if (loops > 0) --loops;                                          \
    }                                                                  \
    KV_NEXT;                                                           \
  }
  KV_WHILE_CASE(whileInt, 176)
  KV_WHILE_CASE(whileIntReg, 177)
#undef KV_WHILE_CASE

op_183 : {  // label
  KV_NEED(1);
  p += 1;
  target.label(p);
  KV_NEXT;
}
op_184 : {  // yieldAt
  KV_NEED(1);
  p += 1;
  if (target.yieldAt(p)) {
    outcome.stop = PassStop::Yield;
    outcome.executed = executed;
    return outcome;
  }
  KV_NEXT;
}

// Payloads inline.
op_69 : {  // polygonStipple: 32 words of mask
  KV_NEED(33);
  target.polygonStipple(reinterpret_cast<const bit8*>(p + 1));
  p += 33;
  KV_NEXT;
}
op_114 : {  // buildMipmaps: width, height, pixels
  KV_NEED(3);
  const std::int32_t w = std::int32_t(p[1]), h = std::int32_t(p[2]);
  if (w < 0 || h < 0) return stop(PassStop::BadSize);
  const std::uint64_t bytes = std::uint64_t(w) * std::uint64_t(h) * 3;
  if (bytes > kMaxTextureBytes) return stop(PassStop::BadSize);
  const std::uint64_t n = 3 + payloadWords(bytes);
  KV_NEED(n);
  target.buildMipmaps(w, h, reinterpret_cast<const bit8*>(p + 3));
  p += n;
  KV_NEXT;
}
op_197 : {  // buildMipmapsBtpc: size, stream
  KV_NEED(2);
  const std::int32_t size = std::int32_t(p[1]);
  if (size < 0) return stop(PassStop::BadSize);
  const std::uint64_t n = 2 + payloadWords(std::uint64_t(size));
  KV_NEED(n);
  target.buildMipmapsBtpc(size, reinterpret_cast<const bit8*>(p + 2));
  p += n;
  KV_NEXT;
}
op_189:    // loadIntArray: first, count, values
op_190 : {  // loadFloatArray
  KV_NEED(3);
  const std::int32_t count = std::int32_t(p[2]);
  if (count < 0) return stop(PassStop::BadSize);
  const std::uint64_t n = 3 + std::uint64_t(count);
  KV_NEED(n);
  if (*p == 189)
    target.loadIntArray(std::int32_t(p[1]), count, reinterpret_cast<const std::int32_t*>(p + 3));
  else
    target.loadFloatArray(std::int32_t(p[1]), count, reinterpret_cast<const float*>(p + 3));
  p += n;
  KV_NEXT;
}

// In-memory forms: only the program that made the reference can resolve it.
stippleRef : {
  KV_NEED(2);
  const void* mask = run.payload(p[1]);
  if (!mask) return stop(PassStop::Reference);
  target.polygonStipple(static_cast<const bit8*>(mask));
  p += 2;
  KV_NEXT;
}
mipmapsRef : {
  KV_NEED(4);
  const void* pixels = run.payload(p[3]);
  if (!pixels) return stop(PassStop::Reference);
  target.buildMipmaps(std::int32_t(p[1]), std::int32_t(p[2]), static_cast<const bit8*>(pixels));
  p += 4;
  KV_NEXT;
}
btpcRef : {
  KV_NEED(3);
  const void* stream = run.payload(p[2]);
  if (!stream) return stop(PassStop::Reference);
  target.buildMipmapsBtpc(std::int32_t(p[1]), static_cast<const bit8*>(stream));
  p += 3;
  KV_NEXT;
}
arrayRef : {
  KV_NEED(4);
  const void* values = run.payload(p[3]);
  if (!values) return stop(PassStop::Reference);
  if (*p == kOpLoadIntArrayRef)
    target.loadIntArray(std::int32_t(p[1]), std::int32_t(p[2]), static_cast<const std::int32_t*>(values));
  else
    target.loadFloatArray(std::int32_t(p[1]), std::int32_t(p[2]), static_cast<const float*>(values));
  p += 4;
  KV_NEXT;
}
blockJump : {
  KV_NEED(2);
  --executed;  // a jump is not an instruction of the program
  Position begin, newLimit;
  if (!run.block(p[1], begin, newLimit)) return stop(PassStop::Reference);
  p = begin;
  limit = newLimit;
  KV_NEXT;
}
unassigned:
  KV_NEED(1);
  return stop(PassStop::UnassignedOpcode);

finished:
#undef KV_NEED
#undef KV_NEXT
  outcome.executed = executed;
  return outcome;
}

Position GraphicInterface::skipToBranchEnd(Position p) {
  PassRunner run{*this, *this};
  const Position end = programEnd();
  if (!p) return nullptr;
  Position limit = run.limitOf(p);
  int depth = 0;
  while (p != end) {
    const std::size_t available = std::size_t(limit - p);
    if (available == 0) return nullptr;
    const nat opcode = *p;
    if (opcode >= 169 && opcode <= 172) {
      if (available < 4) return nullptr;
      p += 4;
      ++depth;
    } else if (opcode == 173) {
      p += 1;
      if (depth == 0) return p;
    } else if (opcode == 174) {
      p += 1;
      if (depth == 0) return p;
      --depth;
    } else if (opcode == kOpBlockJump) {
      if (available < 2) return nullptr;
      Position begin, newLimit;
      if (!run.block(p[1], begin, newLimit)) return nullptr;
      p = begin;
      limit = newLimit;
    } else {
      nat n = fixedLength(opcode);
      bool isReference = opcode == kOpPolygonStippleRef || opcode == kOpBuildMipmapsRef ||
                         opcode == kOpLoadIntArrayRef || opcode == kOpLoadFloatArrayRef ||
                         opcode == kOpBuildMipmapsBtpcRef;
      if (isReference) {
        // Stepping over a reference form needs no resolving, but only its maker may hold one.
        if (available < n || !run.payload(p[n - 1])) return nullptr;
      } else {
        n = instructionLength(p, available);
        if (n == 0) return nullptr;
      }
      if (n > available) return nullptr;
      p += n;
    }
  }
  return end;
}
