/*
 * Supplies the base behaviour behind every implementer of the operation set: an operation that is
 * not overridden only informs through messages() and answers false where it returns a value. The
 * program-side defaults describe a program without words or references. programBytes and
 * wordOffset subtract positions only after segmentLimit(start) has proved that the program is one
 * run, and describePassStop puts that offset and the reason of a stop into one line of text.
 */
#include "core/graphic_interface.h"

#include "core/messages.h"

namespace {
void notRealized() { kavelo::messages().inform("This GraphicInterface function is not realized!"); }
}  // namespace

// With a null start a pass ends at once with End and nothing executed, unless the target names a
// resume position.
Position GraphicInterface::programStart() { return nullptr; }
Position GraphicInterface::programEnd() { return nullptr; }
Position GraphicInterface::resumePosition() { return nullptr; }
bool GraphicInterface::listWorkRefused() { return false; }
std::uint64_t GraphicInterface::programBytes() {
  const Position start = programStart(), end = programEnd();
  // Positions in different blocks cannot be subtracted, so a program whose first run stops short
  // of its end answers 0 here and has to override this method.
  if (!start || !end || end < start || segmentLimit(start) != end) return 0;
  return std::uint64_t(end - start) * sizeof(nat);
}
GraphicInterface::~GraphicInterface() = default;

Position GraphicInterface::segmentLimit(Position) { return programEnd(); }
bool GraphicInterface::resolveBlock(nat, Position&, Position&) { return false; }
const void* GraphicInterface::resolvePayload(nat) { return nullptr; }

#define KV_BASE_RETURN_V
#define KV_BASE_RETURN_T return false;
#define KV_BASE_RETURN_L return false;
// The result letter picks both the return type and the return statement by token pasting, so a new
// letter needs a KV_BASE_RETURN_ macro too.
#define X(name, opcode, form, result, ...)                                            \
  KV_RESULT_##result GraphicInterface::name(KV_LIST(KV_UNNAMED_PARAM, __VA_ARGS__)) { \
    notRealized();                                                                    \
    KV_BASE_RETURN_##result                                                           \
  }
KAVELO_OPERATIONS(X)
#undef X

static_assert(kavelo::kMaxListCallBytes == std::uint64_t(256) << 20 &&
                  kavelo::kMaxListBytes == kavelo::kMaxListCallBytes && kavelo::kListBytesPerProgramByte == 8,
              "the text of ListWork names the caps");

const char* passStopText(PassStop stop) {
  switch (stop) {
    case PassStop::End: return "reached the end";
    case PassStop::Yield: return "yielded";
    case PassStop::UnassignedOpcode: return "unassigned opcode";
    case PassStop::Truncated: return "instruction runs past the end of the program";
    case PassStop::BadSize: return "negative or overflowing size or count";
    case PassStop::Reference: return "in-memory reference form that this program cannot resolve";
    case PassStop::LoopTooDeep: return "more than 8 nested loops";
    case PassStop::LoopWithoutDo: return "while loops back without an open doLoop";
    case PassStop::Budget: return "instruction budget of the pass exhausted";
    case PassStop::TimeLimit: return "time limit of the pass exhausted";
    case PassStop::ListWork:
      return "display list work left out: one call of a list would run more than 256 MB of compiled calls and 8 "
             "bytes for each byte of the program, or the lists would hold more";
  }
  return "unknown";
}

long long GraphicInterface::wordOffset(Position position) {
  const Position start = programStart(), end = programEnd();
  if (!start || !position || segmentLimit(start) != end) return -1;
  // The end itself counts as inside: in a run of 10 words, start + 10 gives 10 and start + 11
  // gives -1.
  if (position < start || position > end) return -1;
  return position - start;
}

std::string describePassStop(GraphicInterface& program, const PassOutcome& outcome) {
  return describePassStop(program.wordOffset(outcome.at), outcome.stop);
}

std::string describePassStop(long long word, PassStop stop) {
  // Word 0 is a real place, so only a negative offset drops the "at word" part: 12 gives "stopped
  // at word 12: yielded", -1 gives "stopped: yielded".
  return std::string("stopped") + (word >= 0 ? " at word " + std::to_string(word) : std::string()) + ": " +
         passStopText(stop);
}
