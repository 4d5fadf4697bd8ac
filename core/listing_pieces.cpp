// writeListing: a long listing formatted in pieces on several threads and written in order; and
// writeFileListing, the same for a .gra file read a piece at a time.
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/gra_file.h"
#include "core/limits.h"
#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo {
namespace {

// Words of program per piece (512 KB, about 1.5 MB of text), and the least program that is
// cut at all.
constexpr std::size_t kPieceWords = std::size_t(1) << 17;
constexpr std::size_t kLeastCutWords = std::size_t(1) << 20;
// Words of a file read per piece when the file is read as its listing is written (256 KB, about
// 800 KB of text): the pieces in flight hold a few megabytes, not the program, and a piece is long
// enough for the texts of its floats to be found again within it.
constexpr std::size_t kReadWords = std::size_t(1) << 16;
// Words from an instruction's start that tell its length: the opcode and the operands that size
// a payload.
constexpr std::size_t kHeadWords = 8;

// The length of instructions whose length is fixed; 0 where the operands tell it, or where no
// instruction of a file can be stepped over (references, the block jump, unassigned opcodes).
constexpr auto kFixedLengths = [] {
  std::array<std::uint8_t, kOpcodeLimit + 1> lengths{};
  for (nat opcode = 0; opcode < kOpcodeLimit; ++opcode)
    if (memoryFormIndexOf(opcode) < 0 && opcode != kOp_blockJump && fixedLength(opcode) < 256)
      lengths[opcode] = std::uint8_t(fixedLength(opcode));
  return lengths;
}();

// How far the instructions from p are stepped over as a pass into a writing target goes them (a
// writing target never turns back), with the loops open: at most up to limit words, and within
// the `held` words at p, of which `toEnd` lie before the program's end.
struct Walk {
  std::size_t words = 0;  // stepped over
  bool stops = false;     // the next instruction is one the pass stops at
  std::size_t needs = 0;  // or the words held from it that its length needs, when more than are
};

Walk walk(Position p, std::size_t held, std::uint64_t toEnd, std::size_t limit, int& loops) {
  Walk w;
  while (w.words < held && w.words < limit) {
    const Position at = p + w.words;
    const std::size_t here = held - w.words;
    const std::uint64_t available = toEnd - w.words;
    if (here < kHeadWords && here < available) {
      w.needs = kHeadWords;
      return w;
    }
    const nat opcode = *at;
    nat n = kFixedLengths[std::min(opcode, kOpcodeLimit)];
    if (n == 0) n = instructionLength(at, std::size_t(available));  // reads no more than the head
    if (n == 0 || n > available) {
      w.stops = true;
      return w;
    }
    if (n > here) {
      w.needs = n;
      return w;
    }
    if (opcode == kOp_doLoop) {
      if (loops == kMaxNestedLoops) {
        w.stops = true;
        return w;
      }
      ++loops;
    } else if ((opcode == kOp_whileInt || opcode == kOp_whileIntReg) && loops > 0) {
      --loops;
    }
    w.words += n;
  }
  return w;
}

// A run of words held in memory, as a program.
class WordRun final : public GraphicInterface {
 public:
  Position programStart() override { return start; }
  Position programEnd() override { return end; }
  Position start = nullptr, end = nullptr;
};

// One piece of the pass: what the source put there, and what the pass made of it.
struct Slot {
  GraphicInterface* program = nullptr;
  Position from = nullptr, to = nullptr;
  int openLoops = 0;
  bool last = false;         // no piece follows
  bool stopsWithin = false;  // the pass stops within it, though the program goes on after it
  PassOutcome outcome;
  bool ready = false;
  // Where a source that reads the words puts them, and the word of the program at words[0].
  std::unique_ptr<nat[]> words;
  std::size_t capacity = 0;
  std::uint64_t firstWord = 0;
  WordRun run;

  // The word of the program at p, a position in the piece (for a source that reads the words).
  std::uint64_t wordOf(Position p) const { return firstWord + std::uint64_t(p - from); }

  // Room for n words, keeping the first `keep`.
  nat* room(std::size_t n, std::size_t keep) {
    if (n > capacity) {
      std::unique_ptr<nat[]> grown(new nat[n]);
      if (keep) std::memcpy(grown.get(), words.get(), keep * sizeof(nat));
      words = std::move(grown);
      capacity = n;
    }
    return words.get();
  }
};

// The pieces of one pass, handed out in order (one caller at a time).
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // Puts the next piece into slot; false when the pass has no more.
  virtual bool next(Slot& slot) = 0;
  // Puts into slot everything from the start of the piece in stopped to the program's end, as one
  // piece: for a pass that stopped where the cutting went on.
  virtual void rest(Slot& slot, const Slot& stopped) = 0;
};

// The pieces of a program held in memory as one run of words.
class ProgramPieces final : public PieceSource {
 public:
  explicit ProgramPieces(GraphicInterface& program)
      : program_(program), p_(program.programStart()), end_(program.programEnd()) {}
  bool next(Slot& slot) override {
    if (done_ || p_ == end_) return false;
    slot.program = &program_;
    slot.from = p_;
    slot.openLoops = loops_;
    const std::size_t left = std::size_t(end_ - p_);
    const Walk w = walk(p_, left, left, kPieceWords, loops_);
    done_ = w.stops || w.words == left;
    p_ = done_ ? end_ : p_ + w.words;  // the piece that stops holds the rest: the pass finds why
    slot.to = p_;
    slot.last = done_;
    return true;
  }
  void rest(Slot& slot, const Slot& stopped) override {
    slot.program = &program_;
    slot.from = stopped.from;
    slot.to = end_;
    slot.openLoops = stopped.openLoops;
  }

 private:
  GraphicInterface& program_;
  Position p_, end_;
  int loops_ = 0;
  bool done_ = false;
};

// The pieces of a .gra file's words, read as they are handed out: each piece is the whole
// instructions of a read, the part of an instruction that a read cut carried into the next.
class FilePieces final : public PieceSource {
 public:
  explicit FilePieces(const GraFileWords& file) : file_(file) {}
  int error() const { return error_; }

  bool next(Slot& slot) override {
    if (done_ || next_ == file_.wordCount()) return false;
    const std::uint64_t toEnd = file_.wordCount() - next_;
    std::size_t held = carry_.size();
    nat* words = slot.room(std::max(held + kReadWords, kReadWords), 0);
    if (held) std::memcpy(words, carry_.data(), held * sizeof(nat));
    std::size_t want = kReadWords;
    for (;;) {
      const std::size_t more = std::size_t(std::min<std::uint64_t>(want, toEnd - held));
      words = slot.room(held + more, held);
      if (more && !file_.read(next_ + held, words + held, more)) {
        error_ = errno ? errno : EIO;
        done_ = true;
        return false;
      }
      held += more;
      int loops = loops_;
      const Walk w = walk(words, held, toEnd, held, loops);
      if (w.words == 0 && !w.stops) {  // not one whole instruction held yet
        want = std::max(w.needs - held, kReadWords);
        continue;
      }
      slot.run.start = words;
      slot.run.end = words + held;
      slot.program = &slot.run;
      slot.from = words;
      slot.to = w.stops ? words + held : words + w.words;  // the piece that stops holds what was read
      slot.openLoops = loops_;
      slot.firstWord = next_;
      loops_ = loops;
      done_ = w.stops || w.words == toEnd;
      slot.last = done_;
      slot.stopsWithin = w.stops && held < toEnd;
      carry_.assign(words + w.words, words + held);
      next_ += w.words;
      return true;
    }
  }

  void rest(Slot& slot, const Slot& stopped) override {
    const std::size_t n = std::size_t(file_.wordCount() - stopped.firstWord);
    nat* words = slot.room(n, 0);
    if (!file_.read(stopped.firstWord, words, n)) {
      // Only what the piece held is known: the pass goes as far as it does with that.
      std::memcpy(words, stopped.from, std::size_t(stopped.run.end - stopped.from) * sizeof(nat));
      slot.run.end = words + (stopped.run.end - stopped.from);
    } else {
      slot.run.end = words + n;
    }
    slot.run.start = words;
    slot.program = &slot.run;
    slot.from = words;
    slot.to = slot.run.end;
    slot.openLoops = stopped.openLoops;
    slot.firstWord = stopped.firstWord;
  }

 private:
  const GraFileWords& file_;
  std::uint64_t next_ = 0;  // the word of the file that the carry starts at
  std::vector<nat> carry_;
  int loops_ = 0;
  bool done_ = false;
  int error_ = 0;
};

void writeText(std::FILE* out, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
}

struct PiecesOutcome {
  PassOutcome outcome;
  std::uint64_t stopWord = 0;  // for a source that reads the words: the word outcome.at is
};

// Pieces formatted ahead of the one taken next: a few more than the threads, as each slot's
// memory is new to the process.
std::size_t windowFor(const WorkPool& pool) { return std::size_t(pool.threads()) + 3; }

// The listing of the pieces, written to out: each slot's piece is formatted into the text that
// prepare gives (emptied for it), and the texts are taken in order; a pass that has to go on as
// one piece is written through rest().
class ListingPieces {
 public:
  ListingPieces(std::FILE* out, std::size_t slots) : out_(out), texts_(slots) {}
  GraphicInterface& prepare(std::size_t slot) {
    if (!texts_[slot]) texts_[slot] = std::make_unique<ListingWriter>(nullptr);
    texts_[slot]->clear();
    return *texts_[slot];
  }
  void take(std::size_t slot) { writeText(out_, texts_[slot]->view()); }
  GraphicInterface& rest() {
    rest_ = std::make_unique<ListingWriter>(out_);
    return *rest_;
  }
  void restDone() { rest_->flush(); }

 private:
  std::FILE* out_;
  std::vector<std::unique_ptr<ListingWriter>> texts_;
  std::unique_ptr<ListingWriter> rest_;
};

// The pass as the source's pieces: played on the pool's threads, at most a window of them ahead
// of the one taken next (a thread that falls behind holds up the taking of its own piece, not the
// others), and taken in order by the thread that finishes the piece next in order, which then
// takes the ready pieces after it too: no thread waits for its turn.
PiecesOutcome runPieces(PieceSource& source, ListingPieces& work, WorkPool& pool) {
  const std::size_t window = windowFor(pool);
  std::vector<Slot> slots(window);
  std::mutex mutex, sourceMutex;
  std::condition_variable slotFree;
  std::size_t issued = 0, written = 0;
  std::size_t limit = std::size_t(-1);  // no piece at or past it is handed out or written
  bool writing = false;                 // a thread is writing pieces
  bool abandoned = false;               // a thread failed (out of memory)

  PiecesOutcome result;
  std::uint64_t executed = 0;
  std::size_t restFrom = std::size_t(-1);
  // Writes the ready pieces from the next in order on; called, and returning, with the lock held.
  auto writeReady = [&](std::unique_lock<std::mutex>& lock) {
    writing = true;
    while (written < limit && !abandoned && slots[written % window].ready) {
      const std::size_t k = written;
      Slot& slot = slots[k % window];
      lock.unlock();
      bool ends = slot.last;
      const bool stopped = slot.outcome.stop != PassStop::End;
      if (stopped ? !slot.last : slot.stopsWithin) {
        // The cutting went on where the pass stops, or stopped where it goes on.
        restFrom = k;
        ends = true;
      } else {
        work.take(k % window);
        executed += slot.outcome.executed;
        if (stopped) {
          result.outcome = slot.outcome;
          result.stopWord = slot.wordOf(slot.outcome.at);
        }
      }
      lock.lock();
      if (ends) {
        limit = 0;
      } else {
        slot.ready = false;
        written = k + 1;
      }
      slotFree.notify_all();
    }
    writing = false;
  };
  pool.run(pool.threads(), [&](std::size_t) {
    try {
      for (;;) {
        std::unique_lock<std::mutex> taking(sourceMutex);
        std::size_t k;
        {
          std::unique_lock<std::mutex> lock(mutex);
          slotFree.wait(lock, [&] { return abandoned || issued >= limit || issued < written + window; });
          if (abandoned || issued >= limit) return;
          k = issued;
        }
        Slot& slot = slots[k % window];
        const bool got = source.next(slot);
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!got || slot.last) limit = std::min(limit, got ? k + 1 : k);
          if (!got) {
            slotFree.notify_all();
            return;
          }
          issued = k + 1;
        }
        taking.unlock();
        GraphicInterface& target = work.prepare(k % window);
        slot.outcome = slot.program->playRange(target, slot.from, slot.to, slot.openLoops);
        std::unique_lock<std::mutex> lock(mutex);
        slot.ready = true;
        if (slot.outcome.stop != PassStop::End) {  // no piece past it is needed
          limit = std::min(limit, k + 1);
          slotFree.notify_all();
        }
        if (!writing && k == written) writeReady(lock);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      abandoned = true;
      slotFree.notify_all();
      throw;
    }
  });
  result.outcome.executed = executed;
  if (restFrom != std::size_t(-1)) {
    // A piece stopped where the cutting went on: the rest as one piece, as the pass goes.
    const std::uint64_t before = result.outcome.executed;
    Slot rest;
    source.rest(rest, slots[restFrom % window]);
    result.outcome = rest.program->playRange(work.rest(), rest.from, rest.to, rest.openLoops);
    work.restDone();
    if (result.outcome.at) result.stopWord = rest.wordOf(result.outcome.at);
    result.outcome.executed += before;
  }
  return result;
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
  ProgramPieces pieces(program);
  ListingPieces listing(out, windowFor(*pool));
  return runPieces(pieces, listing, *pool).outcome;
}

FileListing writeFileListing(const GraFileWords& file, std::FILE* out, WorkPool* pool) {
  WorkPool one(1);  // the pieces on one thread without a pool
  WorkPool& threads = pool ? *pool : one;
  FilePieces pieces(file);
  ListingPieces texts(out, windowFor(threads));
  const PiecesOutcome written = runPieces(pieces, texts, threads);
  FileListing listing;
  listing.outcome = written.outcome;
  if (listing.outcome.at) listing.stopWord = (long long)written.stopWord;
  listing.outcome.at = nullptr;  // in a piece that is gone
  listing.readError = pieces.error();
  return listing;
}

FileListing playFile(const GraFileWords& file, GraphicInterface& target) {
  FilePieces pieces(file);
  Slot slot;
  FileListing result;
  while (pieces.next(slot)) {
    const PassOutcome outcome = slot.program->playRange(target, slot.from, slot.to, slot.openLoops);
    result.outcome.executed += outcome.executed;
    const bool stopped = outcome.stop != PassStop::End;
    if (stopped ? !slot.last : slot.stopsWithin) {
      result.uncut = true;
      return result;
    }
    if (stopped) {
      result.outcome.stop = outcome.stop;
      result.stopWord = (long long)slot.wordOf(outcome.at);
      return result;
    }
  }
  result.readError = pieces.error();
  return result;
}

}  // namespace kavelo
