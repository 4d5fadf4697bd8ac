// What the two parallel-import targets share: files large enough for the parallel readers made
// from the input, and the check that every thread count records the one-thread program, word
// for word, or fails with its message at its place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/instruction_encoder.h"
#include "fuzz/fuzz_support.h"
#include "import/mesh_import.h"
#include "import/work_pool.h"

namespace kavelo::fuzz {

// The smallest file the imports read on several threads.
constexpr std::size_t kParallelBytes = std::size_t(WorkPool::kParallelFileBytes);

// Every word a program plays, opcodes and operands alike.
class PlayedWords final : public InstructionEncoder {
 public:
  std::vector<nat> words;

 protected:
  void instruction(const nat* w, nat count) override { words.insert(words.end(), w, w + count); }
  void payloadInstruction(const PayloadInstruction&) override { words.push_back(0xFFFFFFFFu); }
};

// What an import gave, in a form two imports compare by.
struct ImportOutcome {
  bool ok = false;
  std::string failure;  // text and place
  std::string warning;
  std::uint64_t faces = 0;
  std::vector<nat> words;   // played
  std::vector<nat> blocks;  // every word of the recorder's blocks, block jumps and unused words too
};

template <class Import>
ImportOutcome outcomeOf(Import&& import, bool withBlocks) {
  ImportResult r = import();
  if (r.ok() == r.failure.has_value()) __builtin_trap();  // either a program or a reason
  ImportOutcome out;
  out.ok = r.ok();
  if (!r.ok()) {
    out.failure = r.failure->detail();
    return out;
  }
  out.warning = r.warning;
  out.faces = r.faceCount;
  PlayedWords played;
  if (!r.program->play(played)) __builtin_trap();  // an import records a program that plays
  out.words = std::move(played.words);
  if (withBlocks)
    for (std::size_t k = 0; k < r.program->blockCount(); ++k)
      out.blocks.insert(out.blocks.end(), r.program->block(k), r.program->block(k) + GraRecorder::kBlockWords);
  return out;
}

inline void trapUnlessSame(const ImportOutcome& one, const ImportOutcome& many) {
  if (one.ok != many.ok || one.failure != many.failure || one.warning != many.warning || one.faces != many.faces ||
      one.words != many.words || one.blocks != many.blocks)
    __builtin_trap();
}

// data repeated until the text passes the parallel threshold, between head and tail: the
// repeated bytes meet the piece edges at every offset.
inline std::string repeatedPast(const std::string& head, const std::uint8_t* data, std::size_t size,
                                const std::string& tail) {
  std::string out = head;
  out.reserve(kParallelBytes + size + tail.size());
  while (out.size() + tail.size() < kParallelBytes) out.append(reinterpret_cast<const char*>(data), size);
  return out + tail;
}

// bytes inserted into filler at three places chosen by the six bytes at `at`.
inline std::string splicedInto(std::string filler, const std::uint8_t* at, const std::string& bytes) {
  std::size_t places[3];
  for (int k = 0; k < 3; ++k) places[k] = std::size_t(at[2 * k] | at[2 * k + 1] << 8) * filler.size() >> 16;
  std::sort(places, places + 3);
  for (int k = 2; k >= 0; --k) filler.insert(places[k], bytes);
  return filler;
}

// The thread counts besides one each input is read with: 2 and 3 always, and one more.
inline std::vector<unsigned> threadCounts(std::uint8_t choice) {
  static const unsigned more[] = {4, 5, 7, 8};
  return {2u, 3u, more[choice % 4]};
}

// An input's parts: a shape byte, a thread byte, six bytes of splice places, then the bytes the
// file is made from.
struct FuzzInput {
  std::uint8_t shape = 0, threads = 0;
  const std::uint8_t* places = nullptr;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// False for an input too short to hold its parts and one byte.
inline bool splitInput(const std::uint8_t* data, std::size_t size, FuzzInput& in) {
  if (size < 9) return false;
  in = {data[0], data[1], data + 2, data + 8, size - 8};
  return true;
}

// file, written under extension, imported on one thread and on the counts the thread byte
// chooses (import(path, threads) returns the ImportResult); traps where any of them differ.
template <class Import>
void trapUnlessEveryThreadCountAgrees(const std::string& file, const char* extension, std::uint8_t threads,
                                      Import&& import) {
  QuietMessages quiet;
  InputFile input(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), extension);
  const ImportOutcome one = outcomeOf([&] { return import(input.path(), 1u); }, true);
  for (unsigned t : threadCounts(threads))
    trapUnlessSame(one, outcomeOf([&] { return import(input.path(), t); }, true));
}

}  // namespace kavelo::fuzz
