// GlPlayer: the target that executes a program on OpenGL 1.1 and GLU. It holds the program's
// run-time state: the resume position of the next pass, the GLU quadric and the register files
// intValue and floatValue of the virtual machine. Every operation is called by play while the
// caller's OpenGL context is current; construction makes no OpenGL call.
//
// Programs are hostile: register accesses stay inside capped files (core/limits.h),
// and the few calls with which Mesa or GLU would crash or never finish are left out (calls of
// display lists that are missing, cyclic or too expansive while a list compiles; texture uploads
// where OpenGL refuses state queries, as between glBegin and glEnd).
#pragma once

#include <cstdint>

#include "core/graphic_interface.h"
#include "core/limits.h"
#include "player/display_list_graph.h"
#include "player/playback_clock.h"
#include "player/register_file.h"

struct GLUquadric;

class GlPlayer : public GraphicInterface {
 public:
  struct TimeOfDay {
    std::int32_t hour, minute, second;
  };
  // The local time of day; replaceable so that tests and renderings can fix it.
  using TimeOfDaySource = TimeOfDay (*)();
  static TimeOfDay localTimeOfDay();

  // clock is read by clockToInt and must outlive the player.
  explicit GlPlayer(PlaybackClock& clock = playbackClock());
  ~GlPlayer() override;

  Position resumePosition() override { return resume_; }
  bool listWorkRefused() override { return listGraph_.takeWorkRefusal(); }

  // What one OpenGL call compiled into a display list is counted to take of the lists' memory
  // (Mesa takes about 20 bytes for a call of a few operands); larger calls count their data.
  static constexpr std::uint64_t kListCallBytes = 32;
  static_assert(kListCallBytes <= kavelo::kListBytesPerProgramByte * sizeof(nat),
                "each instruction of a program, one word at least, may be compiled once within the lists' caps");

#define X(name, opcode, form, result, ...) KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__)) override;
  KAVELO_OPERATIONS(X)
#undef X

  const kavelo::RegisterFile<std::int32_t>& intValue() const { return intValue_; }
  const kavelo::RegisterFile<float>& floatValue() const { return floatValue_; }
  bool hasQuadric() const { return quadric_ != nullptr; }
  // The display lists this player compiled, as far as their calls and sizes go.
  const DisplayListGraph& listGraph() const { return listGraph_; }
  void setTimeOfDaySource(TimeOfDaySource source) { timeOfDay_ = source; }
  // The bytes of the program this player plays (GraphicInterface::programBytes): what its display
  // lists may hold and one call of a list may run grow with it (kavelo::listCap), so a large mesh
  // compiles whole. Without it the fixed caps hold. Set before the first pass.
  void setProgramBytes(std::uint64_t bytes) { listGraph_.setProgramBytes(bytes); }
  // btpc textures that declare more pixels are not uploaded (at most kBtpcMaxPixels), for
  // runs that cannot afford the largest images.
  void setBtpcPixelLimit(std::int64_t pixels) { btpcPixelLimit_ = pixels; }

 protected:
  // For tests: a player whose quadric could not be made.
  struct NoQuadric {};
  GlPlayer(PlaybackClock& clock, NoQuadric);

  // Whether an OpenGL call of about bytes may be made: always, unless a list may be compiling
  // and the lists' memory (kMaxListBytes and the program's part) or the work of one list call
  // (kMaxListCallBytes and the program's part) has no room for it any more; the pass then stops at
  // the next list end or call.
  bool compiles(std::uint64_t bytes = kListCallBytes) { return !listMayBeCompiling_ || listGraph_.admitBytes(bytes); }
  // Whether a list may be compiling, for players that make OpenGL calls of their own.
  bool listMayBeCompiling() const { return listMayBeCompiling_; }

 private:
  // A float register, or 0 for one that does not exist.
  float f(std::uint64_t i) const { return floatValue_.read(i); }
  // The index held in integer register r, as an unsigned register index (negative values land
  // beyond every file).
  std::uint64_t indexIn(std::int32_t r) const { return nat(intValue_.read(nat(r))); }
  // N float registers from first: in place when they all exist, else copied into local with 0
  // for the missing ones.
  template <nat N>
  const float* floats(std::uint64_t first, float (&local)[N]);
  void newList(std::int32_t list, unsigned int mode);
  void callListChecked(unsigned int list);

  Position resume_ = nullptr;
  GLUquadric* quadric_ = nullptr;
  kavelo::RegisterFile<float> floatValue_;
  kavelo::RegisterFile<std::int32_t> intValue_;

  // Display lists as far as calls need them; whether a list may be compiling (true whenever
  // OpenGL may be compiling one), and which.
  DisplayListGraph listGraph_;
  bool listMayBeCompiling_ = false;
  unsigned int compilingList_ = 0;

  PlaybackClock& clock_;
  TimeOfDaySource timeOfDay_ = localTimeOfDay;
  std::int64_t texturesGenerated_ = 0;
  std::int64_t btpcPixelLimit_ = kavelo::kBtpcMaxPixels;
};
