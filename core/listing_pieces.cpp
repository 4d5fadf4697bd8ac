// writeListing: a long listing formatted in pieces on several threads and written in order.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/limits.h"
#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo {
namespace {

// Words of program per piece (512 KB, about 1.5 MB of text), and the least program that is
// cut at all.
constexpr std::size_t kPieceWords = std::size_t(1) << 17;
constexpr std::size_t kLeastCutWords = std::size_t(1) << 20;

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
  // The pieces go to the threads in order and to the file in order, at most `window` of them
  // formatted ahead of the file: a thread that falls behind holds up the writing of its own
  // piece, not the others.
  struct Slot {
    std::unique_ptr<ListingWriter> text = std::make_unique<ListingWriter>(nullptr);
    PassOutcome outcome;
    bool ready = false;
  };
  const std::size_t window = 2 * std::size_t(pool->threads());
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable pieceReady, slotFree;  // the writer waits for the one, the threads for the other
  std::size_t issued = 0, written = 0;
  std::size_t limit = pieces.size();  // no piece past the first that stops is formatted
  bool abandoned = false;             // a thread failed (out of memory)

  // Writes the pieces in order; the outcome of the pass, and where it must go on as one piece
  // when a piece stopped that was not the last.
  PassOutcome outcome;
  std::size_t restFrom = pieces.size();
  std::thread writing([&] {
    std::uint64_t executed = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      Slot& slot = slots[k % window];
      {
        std::unique_lock<std::mutex> lock(mutex);
        pieceReady.wait(lock, [&] { return slot.ready || abandoned; });
        if (abandoned) return;
      }
      const bool stopped = slot.outcome.stop != PassStop::End;
      if (stopped && k + 1 < pieces.size()) {  // the cut went on where the pass stops
        restFrom = k;
        break;
      }
      writeText(out, slot.text->view());
      executed += slot.outcome.executed;
      if (stopped) {
        outcome = slot.outcome;
        break;
      }
      std::lock_guard<std::mutex> lock(mutex);
      slot.ready = false;
      written = k + 1;
      slotFree.notify_one();
    }
    outcome.executed = executed;
    std::lock_guard<std::mutex> lock(mutex);
    written = pieces.size();
    limit = 0;
    slotFree.notify_all();
  });
  try {
    pool->run(pool->threads(), [&](std::size_t) {
      for (;;) {
        std::size_t k;
        {
          std::unique_lock<std::mutex> lock(mutex);
          slotFree.wait(lock, [&] { return issued >= limit || issued < written + window; });
          if (issued >= limit) return;
          k = issued++;
        }
        Slot& slot = slots[k % window];
        const Position to = k + 1 < pieces.size() ? pieces[k + 1].at : end;
        slot.text->clear();
        slot.outcome = program.playRange(*slot.text, pieces[k].at, to, pieces[k].openLoops);
        std::lock_guard<std::mutex> lock(mutex);
        slot.ready = true;
        pieceReady.notify_one();
        if (slot.outcome.stop != PassStop::End) {
          limit = std::min(limit, k + 1);
          slotFree.notify_all();
        }
      }
    });
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      abandoned = true;
      pieceReady.notify_all();
    }
    writing.join();
    throw;
  }
  writing.join();
  if (restFrom < pieces.size()) {
    // A piece stopped where the cut went on: the rest as one piece, as the pass goes.
    const std::uint64_t before = outcome.executed;
    ListingWriter rest(out);
    outcome = program.playRange(rest, pieces[restFrom].at, end, pieces[restFrom].openLoops);
    rest.flush();
    outcome.executed += before;
  }
  return outcome;
}

}  // namespace kavelo
