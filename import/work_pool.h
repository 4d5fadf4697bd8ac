// The work pool as the importers name it, and the parallel file read they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/work_pool.h"

namespace kavelo::import {

using kavelo::WorkPool;

// Reads [offset, offset + size) of the file fd into out in pieces on the pool's threads; false
// when a piece cannot be read whole.
bool readInParallel(WorkPool& pool, int fd, std::uint64_t offset, std::size_t size, std::uint8_t* out);

}  // namespace kavelo::import
