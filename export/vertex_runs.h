// The compact C++ form of a run of vertex-data calls (glVertex, glNormal, glTexCoord and glColor
// with literal values, and the glEnd/glBegin pairs between consecutive primitives).
//
// The values of the run go into one static const byte array in the data section, as a string
// literal of the floats' bytes (the compiler takes a string of any length at once, where a
// braced list of float literals costs it time and memory per element); the body replays the run
// with a short loop that makes the same calls in the same order. A run whose calls repeat one
// layout (as a mesh's do) is a loop over records of that layout; any other run is a loop over a
// second array that gives the layout of every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/arrays.h"

namespace kavelo {

// One kind of call in a run.
struct VertexCall {
  std::string_view function;  // "glVertex3f"
  int floats;                 // its literal operands
};

class VertexRun {
 public:
  // calls[k] describes the call of kind k; kinds are below callCount (at most 16).
  VertexRun(const VertexCall* calls, int callCount) : calls_(calls), callCount_(callCount) {}

  bool open() const { return open_; }
  std::size_t callCount() const { return kinds_.size(); }
  // The kind and values of the run's first call (for a run too short to be worth a loop).
  int firstKind() const { return kinds_.empty() ? -1 : kinds_[0]; }
  const float* firstValues() const { return first_; }

  // The kind of the restart into mode.
  int restartKind(std::string_view mode) const;
  // True when a call of kind would end a layout that the run has repeated for long: such a call
  // is better the start of a new run than the end of a loop over records.
  bool breaksLayout(int kind) const {
    return open_ && regular_ && kinds_.size() >= 4 * kMaxPeriod && kinds_[kinds_.size() - period_] != kind;
  }

  // Opens a run whose arrays are numbered number; its data array begins in data at once.
  void start(Suite<bit8>& data, std::int32_t number);
  // One call of kind with calls[kind].floats values.
  void add(int kind, const float* values);
  // glEnd(); glBegin(mode): the run goes on into the next primitive.
  void addRestart(std::string_view mode);
  // Completes the run's arrays in the data section and returns the statements that replay it.
  std::string finish();
  // Drops the run: the data section is as it was before start.
  void cancel();

  // Calls of one run at most; a longer sequence continues in a new run.
  static constexpr std::size_t kMaxCalls = std::size_t(1) << 30;
  // The longest layout that a record loop repeats.
  static constexpr std::size_t kMaxPeriod = 32;

 private:
  void notePeriod();
  void flushChunk();
  void putLiteralByte(unsigned char byte);
  void appendText(std::string_view text);
  std::string callText(int kind, int firstValue) const;

  const VertexCall* calls_;
  int callCount_;
  bool open_ = false;
  Suite<bit8>* data_ = nullptr;
  nat dataStart_ = 0;
  std::int32_t number_ = 0;
  std::vector<std::uint8_t> kinds_;  // one per call; callCount_ + m restarts into modes_[m]
  std::vector<std::string> modes_;   // the primitives that the run's restarts begin
  std::size_t period_ = 1;           // the smallest layout that repeats so far
  bool regular_ = true;              // the calls repeat a layout of at most kMaxPeriod
  std::size_t floatCount_ = 0;
  float first_[4] = {};
  // The data array's text, collected in chunks before it reaches data_.
  char chunk_[1 << 16];
  std::size_t chunkUsed_ = 0;
  int lineUsed_ = 0;
};

}  // namespace kavelo
