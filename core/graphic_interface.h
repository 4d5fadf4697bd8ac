// The operation set that every producer, store, executor and translator of scenes implements.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/arrays.h"
#include "core/limits.h"
#include "core/operation_macros.h"
#include "core/operation_table.h"

// One word of a program; null means none.
using Position = const nat*;

// Why a pass of play ended.
enum class PassStop : std::uint8_t {
  End,               // reached the program's end
  Yield,             // a yieldAt of the target answered true
  UnassignedOpcode,  // an opcode without an operation
  Truncated,         // operands or payload would run past the end of the program
  BadSize,           // a negative or overflowing size or count
  Reference,         // an in-memory form whose reference the program cannot resolve
  LoopTooDeep,       // a ninth nested doLoop
  LoopWithoutDo,     // a while that loops back with no open doLoop
  Budget,            // the pass executed more instructions than its budget
  TimeLimit,         // the pass ran past its deadline
  ListWork,          // the target left calls out of a list: its lists' memory or one list call's work
};

const char* passStopText(PassStop stop);

struct PassOutcome {
  PassStop stop = PassStop::End;
  Position at = nullptr;       // the instruction where the pass stopped (null at the end)
  std::uint64_t executed = 0;  // instructions executed
  bool ok() const { return stop == PassStop::End || stop == PassStop::Yield; }
};

class GraphicInterface;
// "stopped at word N: reason" (the word where the program has one), for messages to the user.
std::string describePassStop(GraphicInterface& program, const PassOutcome& outcome);
// The same for the word offset where a pass stopped (-1: none).
std::string describePassStop(long long word, PassStop stop);

using kavelo::kDefaultInstructionBudget;

class GraphicInterface {
 public:
  GraphicInterface() = default;
  GraphicInterface(const GraphicInterface&) = delete;
  GraphicInterface& operator=(const GraphicInterface&) = delete;

  virtual Position programStart();
  virtual Position programEnd();
  virtual Position resumePosition();
  // Asked after each callList, callListReg and endList: true when the target left out of a list
  // what the program compiled into it, because a single call of a list would then run more than
  // kMaxListCallBytes of compiled calls, or the lists would hold more than kMaxListBytes (each with
  // the part the program adds, listCap); the pass stops there (ListWork). Writing targets never
  // refuse.
  virtual bool listWorkRefused();
  // The bytes of this program in memory, for players whose caps grow with it: the words from its
  // start to its end when they are one run, else 0 (a program in pieces says its own).
  virtual std::uint64_t programBytes();

#define X(name, opcode, form, result, ...) virtual KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__));
  KAVELO_OPERATIONS(X)
#undef X

  virtual ~GraphicInterface();

  // One pass of this program into target; true when it reached the end or a yield.
  bool play(GraphicInterface& target) { return playPass(target).ok(); }
  PassOutcome playPass(GraphicInterface& target, std::uint64_t instructionBudget = kDefaultInstructionBudget);
  // The same, stopping (TimeLimit) at a loop that turns back after the deadline: an endless or
  // very long loop cannot hold a caller that has to answer a user.
  PassOutcome playPass(GraphicInterface& target, std::uint64_t instructionBudget,
                       std::chrono::steady_clock::time_point deadline);

  // One pass over the instructions in [from, to) of one run of words into a writing target, as
  // if a whole pass had reached from with openLoops loops open: a piece of a pass, so that
  // several threads can each write one. It ends (End) at to and never reads past it.
  PassOutcome playRange(GraphicInterface& target, Position from, Position to, int openLoops);

  // Where execution continues after a skipped part of a conditional block, starting the scan at
  // position: just after the matching else or endIf, or the program's end. Null when the scan
  // met an instruction that it cannot step over.
  Position skipToBranchEnd(Position position);

  // The word offset of position from the program's start, or -1 when the program is not one
  // contiguous run of words (a recorder past its first block) or position lies outside it.
  long long wordOffset(Position position);

 protected:
  // The end of the contiguous run of words that holds position; play never reads past it.
  virtual Position segmentLimit(Position position);
  // A block jump's target and the end of its run of words; false when this program made no
  // such reference (a file never does).
  virtual bool resolveBlock(nat reference, Position& begin, Position& limit);
  // The bytes of a payload reference; null when this program made no such reference.
  virtual const void* resolvePayload(nat reference);

 private:
  PassOutcome runPass(GraphicInterface& target, Position p, Position end, Position rangeEnd, int openLoops,
                      std::uint64_t instructionBudget, std::chrono::steady_clock::time_point deadline);
  friend struct PassRunner;
};
