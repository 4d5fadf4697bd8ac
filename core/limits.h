// Every cap that keeps a hostile file from making Kavelo allocate without bound or hang. Each lies
// far beyond what a real scene, mesh or texture needs; each is reached by a test.
#pragma once

#include <cstdint>

#include "core/arrays.h"

namespace kavelo {

// Instructions a pass may execute before a loop may jump back once more: a program whose loops
// never end cannot hang its player (writing targets never loop, so they never meet it).
inline constexpr std::uint64_t kDefaultInstructionBudget = 200'000'000;

// Texture pixel bytes (width × height × 3) of one buildMipmaps instruction: more cannot be
// addressed by OpenGL's signed sizes, and a larger claim in a file is a damaged size.
inline constexpr std::uint64_t kMaxTextureBytes = 0x7FFFFFFF;

// doLoops open at once in a pass (a ninth nested one stops it); a listing is held to the same.
inline constexpr int kMaxNestedLoops = 8;

// Registers per file (integer or float): a write that would grow a file past this is ignored,
// so a register index taken from the file cannot make the player allocate gigabytes.
inline constexpr nat kMaxRegisters = nat(1) << 24;

// Texture names one player may generate over its life: OpenGL makes a texture object for each
// name (about 1 KB each), so an unbounded count would exhaust memory.
inline constexpr std::int64_t kMaxGeneratedTextureNames = std::int64_t(1) << 16;

// Rings of one disk (more are drawn as this many): GLU clamps the slices of a disk but not its
// rings, so a huge ring count would keep a single instruction drawing for hours.
inline constexpr std::int32_t kMaxDiskLoops = 1024;

// List executions that one call of a display list may cause. Lists that call lists can double
// at every level of nesting (2^64 executions from 64 lists), so a call compiled into a list is
// left out when it would take the list past this; calls that would make a cycle are left out too.
inline constexpr std::uint64_t kMaxListExpansion = std::uint64_t(1) << 16;

// Bytes that the display lists of one player may hold, as counted from the calls compiled into
// them (player/gl_player.h), beside what the program played adds (listCap): past it, calls while
// a list compiles are left out, and the pass stops at the next list end or call. A loop of a few
// words inside a list compile would otherwise fill the driver's memory until the instruction
// budget stops it (1.7 GB from 70 bytes of program).
inline constexpr std::uint64_t kMaxListBytes = std::uint64_t(256) << 20;

// Bytes of compiled calls that one call of a display list may run: those it holds and those of
// every list it calls, each as often as the call runs it. Within the expansion cap a list of
// 100,000 points called 65,000 times from another would keep Mesa inside one glCallList for
// hours, where no time limit of a pass can interrupt it; this cap holds one call to about half a
// second of Mesa's work (8 M vertices) beside what the program played adds (listCap). A call
// compiled past it is left out, and the pass stops.
inline constexpr std::uint64_t kMaxListCallBytes = std::uint64_t(256) << 20;

// What the lists may hold and one list call may run grows with the program played: a program may
// legitimately compile each of its instructions once (a mesh of 4 M facets into one list: 384 MB
// counted against 256 MB of program), and a compiled call counts at most this many bytes per byte
// of the instruction that made it (32 bytes, player/gl_player.h, for the shortest instruction of
// one 4-byte word). The memory and work stay within a constant times the program, which is
// already in memory; a tiny hostile program keeps the fixed caps.
inline constexpr std::uint64_t kListBytesPerProgramByte = 8;
// Programs larger than this (1 TB) count as this large, so that no sum of caps can overflow.
inline constexpr std::uint64_t kMaxCountedProgramBytes = std::uint64_t(1) << 40;
// A fixed cap of the lists (kMaxListBytes, kMaxListCallBytes) with the part the program adds.
constexpr std::uint64_t listCap(std::uint64_t fixedCap, std::uint64_t programBytes) {
  return fixedCap +
         kListBytesPerProgramByte * (programBytes < kMaxCountedProgramBytes ? programBytes : kMaxCountedProgramBytes);
}

// Rows or columns of a btpc image, and its pixels: a header of a few bytes can declare any size,
// and a cut-short stream still decodes at full size, so the size alone decides how much memory and
// time one texture takes (16 M pixels: a quarter of a second of decoding, 64 MB of planes).
inline constexpr int kBtpcMaxSide = 16384;
inline constexpr std::int64_t kBtpcMaxPixels = std::int64_t(1) << 24;

// Bytes of a btpc file that a command reads whole: the largest image the decoder accepts (16 M
// pixels of 3 planes) codes in far less, and an endless or huge input is refused before reading.
inline constexpr std::uint64_t kMaxBtpcFileBytes = std::uint64_t(256) << 20;

// Vertices of one OBJ face: real polygons have hundreds at most, and each index costs memory
// before the face can be checked.
inline constexpr nat kMaxFaceVertices = 65536;

static_assert((kMaxRegisters & (kMaxRegisters - 1)) == 0 && kMaxRegisters >= 16,
              "register files grow by doubling from 16, so the cap is a power of two");

}  // namespace kavelo
