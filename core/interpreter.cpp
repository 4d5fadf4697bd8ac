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
  Position edge = limit >= p && std::size_t(limit - p) > longest ? limit - longest : p;
  if (end >= p && end < edge) edge = end;
  return edge;
}

// Where each opcode goes: the handler of its operation (its index into kOperations), the handler
// of the in-memory form of a payload operation (kOperationCount + the operation's index), the
// block jump, or the stop at an unassigned opcode.
constexpr int kBlockJumpSlot = 2 * kOperationCount;
constexpr int kUnassignedSlot = kBlockJumpSlot + 1;
constexpr int kHandlerCount = kUnassignedSlot + 1;
struct DispatchSlots {
  std::int16_t slot[kOpcodeLimit] = {};
};
constexpr DispatchSlots buildDispatchSlots() {
  DispatchSlots t;
  for (nat opcode = 0; opcode < kOpcodeLimit; ++opcode) {
    if (const int k = operationIndexOf(opcode); k >= 0)
      t.slot[opcode] = std::int16_t(k);
    else if (const int m = memoryFormIndexOf(opcode); m >= 0)
      t.slot[opcode] = std::int16_t(kOperationCount + m);
    else
      t.slot[opcode] = std::int16_t(opcode == kOp_blockJump ? kBlockJumpSlot : kUnassignedSlot);
  }
  return t;
}
constexpr DispatchSlots kDispatchSlots = buildDispatchSlots();

// The handler of every opcode, for the threaded dispatch (an opcode past them is tested for
// before the table is read).
struct DispatchTable {
  void* handler[kOpcodeLimit];
  explicit DispatchTable(void* const* handlers) {
    for (nat opcode = 0; opcode < kOpcodeLimit; ++opcode) handler[opcode] = handlers[kDispatchSlots.slot[opcode]];
  }
};

// Plain operations after which the pass checks what the call did (the list work, the deadline):
// they step on from the position after them, without looking ahead.
constexpr bool checksAfterCall(nat opcode) {
  return opcode == kOp_callList || opcode == kOp_callListReg || opcode == kOp_endList;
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
  // The pass's end, the end of the run of words at the current position, and the outcome.
  Position end = nullptr;
  Position limit = nullptr;
  PassOutcome outcome;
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
  PassRunner run{*this, target, rangeEnd, end, nullptr, {}};
  // The state that only the rarer handlers need lives in memory: its address escapes here, so
  // the compiler keeps it out of the registers that survive the target's calls, which the hot
  // path needs for itself.
  asm volatile("" : : "r"(&run) : "memory");
  using Clock = std::chrono::steady_clock;
  const bool timed = deadline != Clock::time_point::max();
  if (!p || p == run.end) return run.outcome;
  run.limit = run.limitOf(p);
  Position edge = fastEdge(p, run.limit, run.end);
  if (rangeEnd && (p > rangeEnd || run.limit != rangeEnd)) {  // not one run of words
    run.outcome.stop = PassStop::Truncated;
    run.outcome.at = p;
    return run.outcome;
  }
  // Loops opened before a range have no start here: a while cannot turn back to them. Each open
  // loop keeps the end of the run of words its start lies in, so that turning back asks the
  // program for nothing.
  Position loopStart[kLoopDepth];
  Position loopLimit[kLoopDepth] = {};
  int loops = openLoops;
  std::fill(loopStart, loopStart + loops, nullptr);
  std::uint64_t executed = 0;
  // Loops that turn back check the budget, and the clock every kClockStride instructions;
  // without a deadline only the budget, at no cost beyond today's one comparison.
  constexpr std::uint64_t kClockStride = 256;
  std::uint64_t checkAt = timed ? std::min(instructionBudget, kClockStride) : instructionBudget;

  // A stop is a macro so that p never has its address taken and stays in a register.
#define KV_STOP(why)                 \
  do {                               \
    run.outcome.stop = (why);        \
    run.outcome.at = p;              \
    run.outcome.executed = executed; \
    return run.outcome;              \
  } while (0)

  // Threaded dispatch: every instruction ends with a jump of its own to the next one, so the
  // branch predictor learns the patterns of a scene. The handlers stand in table order, the
  // in-memory forms after them at their operation's index; the table by opcode is built from
  // them once, on the first pass. Past the last opcode it holds the stop.
#define KV_REF_plain(name) &&unassigned,
#define KV_REF_flow(kind) KV_REF_plain
#define KV_REF_payload(memory) KV_REF_payload_
#define KV_REF_payload_(name) &&ref_##name,
#define KV_HANDLER(name, ...) &&op_##name,
#define KV_REF_HANDLER(name, opcode, form, ...) KV_REF_##form(name)
  static void* const handlers[kHandlerCount] = {
      KAVELO_OPERATIONS(KV_HANDLER) KAVELO_OPERATIONS(KV_REF_HANDLER) && blockJump, &&unassigned};
#undef KV_HANDLER
#undef KV_REF_HANDLER
#undef KV_REF_plain
#undef KV_REF_flow
#undef KV_REF_payload
#undef KV_REF_payload_
  static const DispatchTable shared(handlers);
  // A copy on the stack, addressed from the stack pointer, keeps a register free in every
  // handler.
  DispatchTable table = shared;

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
    goto* table.handler[next];             \
  } while (0)
// The run of words changes (a skip, a loop back, a block jump).
#define KV_SET_LIMIT(newLimit)              \
  do {                                      \
    run.limit = (newLimit);                 \
    edge = fastEdge(p, run.limit, run.end); \
  } while (0)
// Checks that n words starting at p lie within the current run of words.
#define KV_NEED(n) \
  if (std::uint64_t(run.limit - p) < std::uint64_t(n)) KV_STOP(PassStop::Truncated)

  KV_NEXT;

// Instructions whose own work the budget does not see (a texture decoded and uploaded, a list
// that runs up to the expansion cap of lists, a list end that files the list) check the
// deadline after them, so that a program without loops cannot hold a timed pass either.
#define KV_DEADLINE_AFTER(opcode)                                                                     \
  if constexpr ((opcode) == kOp_callList || (opcode) == kOp_callListReg || (opcode) == kOp_endList || \
                (opcode) == kOp_buildMipmaps || (opcode) == kOp_buildMipmapsBtpc) {                   \
    if (timed && p != run.end && Clock::now() >= deadline) KV_STOP(PassStop::TimeLimit);              \
  }
// A call or end of a list that the target refused for the work one list call may run stops the
// pass there: the program asks its lists for hours of work inside single OpenGL calls.
#define KV_LIST_WORK_AFTER(opcode)                                                                    \
  if constexpr ((opcode) == kOp_callList || (opcode) == kOp_callListReg || (opcode) == kOp_endList) { \
    if (target.listWorkRefused()) KV_STOP(PassStop::ListWork);                                        \
  }
// The vertex data of primitives, most of a scene: after a plain instruction the next one, when it
// is one of these, is reached by a direct branch, which the processor predicts at less cost than
// the table jump through its indirect target predictor. A vertex gives its data in the order
// colour, normal, texture coordinate, vertex, so each datum tries first what follows it there,
// and a vertex the normal that starts the next one, then a vertex alone: the branch taken is
// mostly the first one tried, and a primitive's end is decided by one branch.
#define KV_GO_IF(datum) \
  if (ahead == kOp_##datum) goto op_##datum;
#define KV_VERTEX_DATA_NEXT(opcode)                                              \
  if constexpr ((opcode) == kOp_color3f) {                                       \
    KV_GO_IF(normal3f) KV_GO_IF(texCoord2f) KV_GO_IF(vertex3f) KV_GO_IF(color3f) \
  } else if constexpr ((opcode) == kOp_normal3f) {                               \
    KV_GO_IF(texCoord2f) KV_GO_IF(vertex3f) KV_GO_IF(normal3f) KV_GO_IF(color3f) \
  } else if constexpr ((opcode) == kOp_vertex3f) {                               \
    KV_GO_IF(normal3f) KV_GO_IF(vertex3f) KV_GO_IF(color3f) KV_GO_IF(texCoord2f) \
  } else { /* a texture coordinate, and the first datum after any other */       \
    KV_GO_IF(vertex3f) KV_GO_IF(normal3f) KV_GO_IF(texCoord2f) KV_GO_IF(color3f) \
  }
// A plain instruction reads the next opcode before the call, into a register that the call
// keeps, so that the branches after the call wait for no load; the handler of any other opcode
// is looked up after the call (a handler held across the call too would push the opcode out of
// the registers). Entered only where the word after the instruction lies within the run (before
// the fast edge, or as nearEdge checks).
#define KV_CASE_plain(name, opcode, ...)                       \
  op_##name : {                                                \
    constexpr nat n = 1 + KV_NARGS(__VA_ARGS__);               \
    static_assert(n == kPlainLengths.words[opcode]);           \
    if constexpr (checksAfterCall(opcode)) {                   \
      callDecoded<&GraphicInterface::name>(target, p + 1);     \
      KV_LIST_WORK_AFTER(opcode)                               \
      p += n;                                                  \
      KV_DEADLINE_AFTER(opcode)                                \
      KV_NEXT;                                                 \
    } else {                                                   \
      p += n;                                                  \
      const nat ahead = *p;                                    \
      callDecoded<&GraphicInterface::name>(target, p - n + 1); \
      if (p >= edge) [[unlikely]]                              \
        goto nearEdge;                                         \
      ++executed;                                              \
      KV_VERTEX_DATA_NEXT(opcode)                              \
      if (ahead >= kOpcodeLimit) [[unlikely]]                  \
        goto unassigned;                                       \
      goto* table.handler[ahead];                              \
    }                                                          \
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
  loopStart[loops] = p;
  loopLimit[loops++] = run.limit;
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
      KV_SET_LIMIT(loopLimit[loops - 1]);                                        \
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
    run.outcome.stop = PassStop::Yield;
    run.outcome.executed = executed;
    return run.outcome;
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
  if (p == run.end) goto finished;
  ++executed;
  KV_NEED(1);
  const nat next = *p;
  if (next >= kOpcodeLimit) goto unassigned;
  const nat words = kPlainLengths.words[next];
  KV_NEED(words);
  // A plain instruction that ends its run cannot look past it: it is called here.
  if (words == 0 || std::uint64_t(run.limit - p) > words || checksAfterCall(next)) goto* table.handler[next];
  callOperation(target, next, p + 1);
  p += words;
  goto nearEdge;
}
unassigned:
  KV_NEED(1);
  KV_STOP(PassStop::UnassignedOpcode);

finished:
#undef KV_NEED
#undef KV_NEXT
#undef KV_VERTEX_DATA_NEXT
#undef KV_GO_IF
#undef KV_SET_LIMIT
#undef KV_STOP
  run.outcome.executed = executed;
  return run.outcome;
}

Position GraphicInterface::skipToBranchEnd(Position p) {
  PassRunner run{*this, *this, nullptr, nullptr, nullptr, {}};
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
