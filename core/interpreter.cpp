// play and skipToBranchEnd: the one interpreter of programs.
//
// A program is hostile input: before an instruction is decoded its whole length is checked
// against the end of the run of words that holds it, sizes and counts are checked for sign and
// overflow, and references are resolved only by the program that made them.
#include <algorithm>
#include <cstdint>

#include "core/graphic_interface.h"
#include "core/limits.h"
#include "core/operand_decoding.h"
#include "core/operation_info.h"

using namespace kavelo;

namespace {

constexpr int kLoopDepth = kMaxNestedLoops;

// Length in words of each plain instruction, by opcode (0 for the other forms, whose handlers
// check their own length).
struct PlainLengths {
  std::uint8_t words[kOpcodeLimit] = {};
  nat longest = 0;
};
constexpr PlainLengths buildPlainLengths() {
  PlainLengths t;
  for (const OperationInfo& op : kOperations) {
    if (op.form != OperationForm::plain) continue;
    t.words[op.opcode] = std::uint8_t(1 + wordOperandCount(op));
    t.longest = std::max(t.longest, nat(t.words[op.opcode]));
  }
  return t;
}
constexpr PlainLengths kPlainLengths = buildPlainLengths();

// Instructions that start before the fast edge need no check of their own: a plain instruction
// there lies wholly within the run of words [.., limit) and does not start at the end. At or past
// the edge every instruction is checked one by one.
Position fastEdge(Position p, Position limit, Position end) {
  const nat longest = kPlainLengths.longest;
  Position edge = limit >= p && std::size_t(limit - p) >= longest ? limit - (longest - 1) : p;
  if (end >= p && end < edge) edge = end;
  return edge;
}

}  // namespace

struct PassRunner {
  GraphicInterface& program;
  GraphicInterface& target;

  // Resolves the references of the in-memory forms; null when the program cannot.
  const void* payload(nat reference) { return program.resolvePayload(reference); }
  bool block(nat reference, Position& begin, Position& limit) { return program.resolveBlock(reference, begin, limit); }
  // A pass over a range never reads past the range's end.
  Position rangeEnd = nullptr;
  Position limitOf(Position p) {
    const Position limit = program.segmentLimit(p);
    return rangeEnd && p <= rangeEnd && limit > rangeEnd ? rangeEnd : limit;
  }
  // Past a skipped part of a conditional block; null when the scan cannot step over it or when
  // it leaves the range.
  Position skip(Position p) {
    const Position next = program.skipToBranchEnd(p);
    return rangeEnd && next > rangeEnd ? nullptr : next;
  }
};

PassOutcome GraphicInterface::playPass(GraphicInterface& target, std::uint64_t instructionBudget) {
  return playPass(target, instructionBudget, std::chrono::steady_clock::time_point::max());
}

PassOutcome GraphicInterface::playPass(GraphicInterface& target, std::uint64_t instructionBudget,
                                       std::chrono::steady_clock::time_point deadline) {
  Position p = target.resumePosition();
  if (!p) p = programStart();
  return runPass(target, p, programEnd(), nullptr, 0, instructionBudget, deadline);
}

PassOutcome GraphicInterface::playRange(GraphicInterface& target, Position from, Position to, int openLoops) {
  if (openLoops < 0 || openLoops > kLoopDepth) openLoops = kLoopDepth;
  return runPass(target, from, to, to, openLoops, kDefaultInstructionBudget,
                 std::chrono::steady_clock::time_point::max());
}

PassOutcome GraphicInterface::runPass(GraphicInterface& target, Position p, Position end, Position rangeEnd,
                                      int openLoops, std::uint64_t instructionBudget,
                                      std::chrono::steady_clock::time_point deadline) {
  PassRunner run{*this, target, rangeEnd};
  using Clock = std::chrono::steady_clock;
  const bool timed = deadline != Clock::time_point::max();
  PassOutcome outcome;
  if (!p || p == end) return outcome;
  Position limit = run.limitOf(p);
  Position edge = fastEdge(p, limit, end);
  if (rangeEnd && (p > rangeEnd || limit != rangeEnd)) {  // not one run of words
    outcome.stop = PassStop::Truncated;
    outcome.at = p;
    return outcome;
  }
  // Loops opened before a range have no start here: a while cannot turn back to them.
  Position loopStart[kLoopDepth];
  int loops = openLoops;
  std::fill(loopStart, loopStart + loops, nullptr);
  std::uint64_t executed = 0;
  // Loops that turn back check the budget, and the clock every kClockStride instructions;
  // without a deadline only the budget, at no cost beyond today's one comparison.
  constexpr std::uint64_t kClockStride = 256;
  std::uint64_t checkAt = timed ? std::min(instructionBudget, kClockStride) : instructionBudget;

  // A stop is a macro so that p never has its address taken and stays in a register.
#define KV_STOP(why)             \
  do {                           \
    outcome.stop = (why);        \
    outcome.at = p;              \
    outcome.executed = executed; \
    return outcome;              \
  } while (0)

  // Threaded dispatch: every instruction ends with a jump of its own to the next one, so the
  // branch predictor learns the patterns of a scene. The table maps every opcode, unassigned
  // ones to the stop.
  void* dispatch[kOpcodeLimit + 1];
  for (auto& d : dispatch) d = &&unassigned;
#define KV_REF_plain(name)
#define KV_REF_flow(kind) KV_REF_plain
#define KV_REF_payload(memory) KV_REF_payload_
#define KV_REF_payload_(name) dispatch[kOp_##name##Ref] = &&ref_##name;
#define X(name, opcode, form, result, ...) \
  dispatch[opcode] = &&op_##name;          \
  KV_REF_##form(name)
  KAVELO_OPERATIONS(X)
#undef X
#undef KV_REF_plain
#undef KV_REF_flow
#undef KV_REF_payload
#undef KV_REF_payload_
  dispatch[kOp_blockJump] = &&blockJump;

// Goes on with the instruction at p. Before the fast edge one comparison stands for the end test
// and the length check of a plain instruction; the other forms check their own length.
// An opcode past the table branches away (never in a sound program): the table load then
// waits for no clamp of the opcode.
#define KV_NEXT                            \
  do {                                     \
    if (p >= edge) [[unlikely]]            \
      goto nearEdge;                       \
    ++executed;                            \
    const nat next = *p;                   \
    if (next >= kOpcodeLimit) [[unlikely]] \
      goto unassigned;                     \
    goto* dispatch[next];                  \
  } while (0)
// The run of words changes (a skip, a loop back, a block jump).
#define KV_SET_LIMIT(newLimit)      \
  do {                              \
    limit = (newLimit);             \
    edge = fastEdge(p, limit, end); \
  } while (0)
// Checks that n words starting at p lie within the current run of words.
#define KV_NEED(n) \
  if (std::uint64_t(limit - p) < std::uint64_t(n)) KV_STOP(PassStop::Truncated)

  KV_NEXT;

// Instructions whose own work the budget does not see (a texture decoded and uploaded, a list
// that runs up to the expansion cap of lists, a list end that files the list) check the
// deadline after them, so that a program without loops cannot hold a timed pass either.
#define KV_DEADLINE_AFTER(opcode)                                                                     \
  if constexpr ((opcode) == kOp_callList || (opcode) == kOp_callListReg || (opcode) == kOp_endList || \
                (opcode) == kOp_buildMipmaps || (opcode) == kOp_buildMipmapsBtpc) {                   \
    if (timed && p != end && Clock::now() >= deadline) KV_STOP(PassStop::TimeLimit);                  \
  }
// A call or end of a list that the target refused for the work one list call may run stops the
// pass there: the program asks its lists for hours of work inside single OpenGL calls.
#define KV_LIST_WORK_AFTER(opcode)                                                                    \
  if constexpr ((opcode) == kOp_callList || (opcode) == kOp_callListReg || (opcode) == kOp_endList) { \
    if (target.listWorkRefused()) KV_STOP(PassStop::ListWork);                                        \
  }
#define KV_CASE_plain(name, opcode, ...)                 \
  op_##name : {                                          \
    constexpr nat n = 1 + KV_NARGS(__VA_ARGS__);         \
    static_assert(n == kPlainLengths.words[opcode]);     \
    callDecoded<&GraphicInterface::name>(target, p + 1); \
    KV_LIST_WORK_AFTER(opcode)                           \
    p += n;                                              \
    KV_DEADLINE_AFTER(opcode)                            \
    KV_NEXT;                                             \
  }
// Payloads inline, checked by the one size rule, and their in-memory forms, which only the
// program that made the reference can resolve.
#define KV_CASE_flow(kind) KV_CASE_none
#define KV_CASE_none(...)
#define KV_CASE_payload(memory) KV_CASE_payload_
#define KV_CASE_payload_(name, opcode, ...)                                          \
  op_##name : {                                                                      \
    constexpr const OperationInfo& op = kOperations[operationIndexOf(opcode)];       \
    constexpr nat leading = wordOperandCount(op);                                    \
    KV_NEED(1 + leading);                                                            \
    const PayloadSize size = payloadSize(payloadShape(op), p + 1);                   \
    if (size.check != PayloadCheck::ok) KV_STOP(PassStop::BadSize);                  \
    const std::uint64_t n = 1 + leading + payloadWords(size.bytes);                  \
    KV_NEED(n);                                                                      \
    callWithPayload<&GraphicInterface::name>(target, p + 1, p + 1 + leading);        \
    p += n;                                                                          \
    KV_DEADLINE_AFTER(opcode)                                                        \
    KV_NEXT;                                                                         \
  }                                                                                  \
  ref_##name : {                                                                     \
    constexpr nat leading = wordOperandCount(kOperations[operationIndexOf(opcode)]); \
    KV_NEED(2 + leading);                                                            \
    const void* payload = run.payload(p[1 + leading]);                               \
    if (!payload) KV_STOP(PassStop::Reference);                                      \
    callWithPayload<&GraphicInterface::name>(target, p + 1, payload);                \
    p += 2 + leading;                                                                \
    KV_DEADLINE_AFTER(opcode)                                                        \
    KV_NEXT;                                                                         \
  }
#define X(name, opcode, form, result, ...) KV_CASE_##form(name, opcode, __VA_ARGS__)
  KAVELO_OPERATIONS(X)
#undef X
#undef KV_CASE_plain
#undef KV_DEADLINE_AFTER
#undef KV_LIST_WORK_AFTER
#undef KV_CASE_flow
#undef KV_CASE_none
#undef KV_CASE_payload
#undef KV_CASE_payload_

// Conditional blocks: a false test skips to the matching else or endIf.
#define KV_IF_CASE(name)                                       \
  op_##name : {                                                \
    KV_NEED(4);                                                \
    if (callDecoded<&GraphicInterface::name>(target, p + 1)) { \
      p += 4;                                                  \
    } else {                                                   \
      Position next = run.skip(p + 4);                         \
      if (!next) KV_STOP(PassStop::UnassignedOpcode);          \
      p = next;                                                \
      KV_SET_LIMIT(run.limitOf(p));                            \
    }                                                          \
    KV_NEXT;                                                   \
  }
  KV_IF_CASE(ifInt)
  KV_IF_CASE(ifIntReg)
  KV_IF_CASE(ifFloat)
  KV_IF_CASE(ifFloatReg)
#undef KV_IF_CASE

op_elseBranch : {
  KV_NEED(1);
  if (target.elseBranch()) {
    p += 1;
  } else {
    Position next = run.skip(p + 1);
    if (!next) KV_STOP(PassStop::UnassignedOpcode);
    p = next;
    KV_SET_LIMIT(run.limitOf(p));
  }
  KV_NEXT;
}
op_endIf : {
  KV_NEED(1);
  target.endIf();
  p += 1;
  KV_NEXT;
}
op_doLoop : {
  KV_NEED(1);
  if (loops == kLoopDepth) KV_STOP(PassStop::LoopTooDeep);
  target.doLoop();
  p += 1;
  loopStart[loops++] = p;
  KV_NEXT;
}

// A while that loops back checks the budget, so an endless loop cannot hang the caller.
#define KV_WHILE_CASE(name)                                                      \
  op_##name : {                                                                  \
    KV_NEED(4);                                                                  \
    if (callDecoded<&GraphicInterface::name>(target, p + 1)) {                   \
      if (loops == 0 || !loopStart[loops - 1]) KV_STOP(PassStop::LoopWithoutDo); \
      if (executed > checkAt) {                                                  \
        if (executed > instructionBudget) KV_STOP(PassStop::Budget);             \
        if (Clock::now() >= deadline) KV_STOP(PassStop::TimeLimit);              \
        checkAt = std::min(instructionBudget, executed + kClockStride);          \
      }                                                                          \
      p = loopStart[loops - 1];                                                  \
      KV_SET_LIMIT(run.limitOf(p));                                              \
    } else {                                                                     \
      p += 4;                                                                    \
      if (loops > 0) --loops;                                                    \
    }                                                                            \
    KV_NEXT;                                                                     \
  }
  KV_WHILE_CASE(whileInt)
  KV_WHILE_CASE(whileIntReg)
#undef KV_WHILE_CASE

op_label : {
  KV_NEED(1);
  p += 1;
  target.label(p);
  KV_NEXT;
}
op_yieldAt : {
  KV_NEED(1);
  p += 1;
  if (target.yieldAt(p)) {
    outcome.stop = PassStop::Yield;
    outcome.executed = executed;
    return outcome;
  }
  KV_NEXT;
}

blockJump : {
  KV_NEED(2);
  --executed;                                      // a jump is not an instruction of the program
  if (run.rangeEnd) KV_STOP(PassStop::Reference);  // a range is one run of words
  Position begin, newLimit;
  if (!run.block(p[1], begin, newLimit)) KV_STOP(PassStop::Reference);
  p = begin;
  KV_SET_LIMIT(newLimit);
  KV_NEXT;
}
// At or past the fast edge: the end, then the instruction's whole length within the run.
nearEdge : {
  if (p == end) goto finished;
  ++executed;
  KV_NEED(1);
  const nat next = *p;
  if (next >= kOpcodeLimit) goto unassigned;
  KV_NEED(kPlainLengths.words[next]);
  goto* dispatch[next];
}
unassigned:
  KV_NEED(1);
  KV_STOP(PassStop::UnassignedOpcode);

finished:
#undef KV_NEED
#undef KV_NEXT
#undef KV_SET_LIMIT
#undef KV_STOP
  outcome.executed = executed;
  return outcome;
}

Position GraphicInterface::skipToBranchEnd(Position p) {
  PassRunner run{*this, *this, nullptr};
  const Position end = programEnd();
  if (!p) return nullptr;
  Position limit = run.limitOf(p);
  int depth = 0;
  while (p != end) {
    const std::size_t available = std::size_t(limit - p);
    if (available == 0) return nullptr;
    const nat opcode = *p;
    const FlowKind flow = flowKindOf(opcode);
    if (flow == FlowKind::branch) {
      if (available < 4) return nullptr;
      p += 4;
      ++depth;
    } else if (flow == FlowKind::otherwise) {
      p += 1;
      if (depth == 0) return p;
    } else if (flow == FlowKind::branchEnd) {
      p += 1;
      if (depth == 0) return p;
      --depth;
    } else if (opcode == kOp_blockJump) {
      if (available < 2) return nullptr;
      Position begin, newLimit;
      if (!run.block(p[1], begin, newLimit)) return nullptr;
      p = begin;
      limit = newLimit;
    } else {
      nat n = fixedLength(opcode);
      if (memoryFormIndexOf(opcode) >= 0) {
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
