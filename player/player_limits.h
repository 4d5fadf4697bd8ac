// Limits that keep a hostile program from making the player allocate without bound or hang.
// Every program is untrusted input; each cap lies far beyond what a real scene uses.
#pragma once

#include <cstdint>

#include "core/arrays.h"

namespace kavelo {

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

static_assert((kMaxRegisters & (kMaxRegisters - 1)) == 0 && kMaxRegisters >= 16,
              "register files grow by doubling from 16, so the cap is a power of two");

}  // namespace kavelo
