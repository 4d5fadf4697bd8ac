// writeListing: a long listing formatted in pieces on several threads and written in order.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/limits.h"
#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo {
namespace {

// Words of program per piece (a megabyte, about three of text), and the least program that is
// cut at all.
constexpr std::size_t kPieceWords = std::size_t(1) << 18;
constexpr std::size_t kLeastCutWords = 4 * kPieceWords;

// The length of instructions whose length is fixed; 0 where the operands tell it, or where no
// instruction of a file can be stepped over (references, the block jump, unassigned opcodes).
constexpr auto kFixedLengths = [] {
  std::array<std::uint8_t, kOpcodeLimit + 1> lengths{};
  for (nat opcode = 0; opcode < kOpcodeLimit; ++opcode)
    if (memoryFormIndexOf(opcode) < 0 && opcode != kOp_blockJump && fixedLength(opcode) < 256)
      lengths[opcode] = std::uint8_t(fixedLength(opcode));
  return lengths;
}();

struct PieceStart {
  Position at;
  int openLoops;
};

// Where the pieces of a pass start, and the loops open there (a writing target never turns
// back). The cutting stops at the first instruction it cannot step over, or that the pass would
// stop at: the last piece holds it, and the pass finds the reason.
std::vector<PieceStart> cutPass(Position start, Position end) {
  std::vector<PieceStart> pieces{{start, 0}};
  int loops = 0;
  Position p = start;
  std::size_t sinceCut = 0;
  while (p != end) {
    const std::size_t available = std::size_t(end - p);
    if (sinceCut >= kPieceWords) {
      pieces.push_back({p, loops});
      sinceCut = 0;
    }
    const nat opcode = *p;
    nat n = kFixedLengths[std::min(opcode, kOpcodeLimit)];
    if (n == 0) n = instructionLength(p, available);
    if (n == 0 || n > available) break;
    if (opcode == kOp_doLoop) {
      if (loops == kMaxNestedLoops) break;
      ++loops;
    } else if ((opcode == kOp_whileInt || opcode == kOp_whileIntReg) && loops > 0) {
      --loops;
    }
    p += n;
    sinceCut += n;
  }
  return pieces;
}

void writeText(std::FILE* out, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

PassOutcome writeListing(GraphicInterface& program, std::FILE* out, WorkPool* pool) {
  const Position start = program.programStart(), end = program.programEnd();
  const bool oneRun = start && program.wordOffset(end) >= 0;
  if (!pool || pool->threads() < 2 || !oneRun || std::size_t(end - start) < kLeastCutWords) {
    ListingWriter listing(out);
    const PassOutcome outcome = program.playPass(listing);
    listing.flush();
    return outcome;
  }
  const std::vector<PieceStart> pieces = cutPass(start, end);
  const std::size_t perRound = pool->threads();
  // Two rounds of writers: one is formatted while the other is written.
  std::vector<std::unique_ptr<ListingWriter>> writers[2];
  std::vector<PassOutcome> outcomes[2];
  for (auto& round : writers)
    for (std::size_t k = 0; k < perRound; ++k) round.push_back(std::make_unique<ListingWriter>(nullptr));
  for (auto& o : outcomes) o.resize(perRound);

  // Writes one round of pieces while the next is formatted; joined on every way out.
  struct Writing {
    std::thread thread;
    void finish() {
      if (thread.joinable()) thread.join();
    }
    ~Writing() { finish(); }
  } writing;
  auto finishWriting = [&] { writing.finish(); };
  PassOutcome outcome;
  std::uint64_t executed = 0;
  int side = 0;
  for (std::size_t first = 0; first < pieces.size(); first += perRound, side ^= 1) {
    const std::size_t count = std::min(perRound, pieces.size() - first);
    auto& roundWriters = writers[side];
    auto& roundOutcomes = outcomes[side];
    pool->run(count, [&](std::size_t k) {
      const std::size_t piece = first + k;
      const Position to = piece + 1 < pieces.size() ? pieces[piece + 1].at : end;
      roundWriters[k]->clear();
      roundOutcomes[k] = program.playRange(*roundWriters[k], pieces[piece].at, to, pieces[piece].openLoops);
    });
    finishWriting();
    // The pieces up to the first that did not reach its end are good.
    std::size_t good = 0;
    while (good < count && roundOutcomes[good].stop == PassStop::End) executed += roundOutcomes[good++].executed;
    if (good == count) {
      writing.thread = std::thread([&roundWriters, count, out] {
        for (std::size_t k = 0; k < count; ++k) writeText(out, roundWriters[k]->view());
      });
      continue;
    }
    for (std::size_t k = 0; k < good; ++k) writeText(out, roundWriters[k]->view());
    const std::size_t piece = first + good;
    if (piece + 1 == pieces.size()) {  // the pass stops in its last piece
      writeText(out, roundWriters[good]->view());
      outcome = roundOutcomes[good];
    } else {  // a piece stopped where the cut went on: the rest as one piece, as the pass goes
      ListingWriter rest(out);
      outcome = program.playRange(rest, pieces[piece].at, end, pieces[piece].openLoops);
      rest.flush();
    }
    outcome.executed += executed;
    return outcome;
  }
  finishWriting();
  outcome.executed = executed;
  return outcome;
}

}  // namespace kavelo
