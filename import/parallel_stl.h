// STL files read on many threads into the mesh the sequential readers make of them. Only files
// whose reading this path can vouch for are read here: a regular ASCII file (every line one
// statement) or a binary file that cannot be ASCII. Everything else, every failure included, is
// left to the sequential readers, so that messages and their line numbers stay theirs.
#pragma once

#include <cstdint>

#include "import/tri_mesh.h"
#include "import/work_pool.h"
#include "streams/stdio_file.h"

namespace kavelo::import {

// Seconds spent in each phase.
struct StlPhaseTimes {
  double read = 0, parse = 0, weld = 0;
};

// The threads an import of this file runs on when the caller leaves the count to it: as many as
// pay for themselves, at most cores. A binary file takes a thread per half a million facets, and
// no more than four (a larger pool welds by partitions, which costs more time of every thread
// than it saves); an ASCII file, whose numbers take most of the time, a thread per 16 MB of text.
unsigned stlThreadsFor(StdioFile& file, std::uint64_t length, unsigned cores);

// True with mesh filled as loadAsciiStl or loadBinaryStl fills it; false when the sequential
// readers must judge the file (mesh is then unspecified).
bool readStlInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, TriMesh& mesh,
                       StlPhaseTimes* times = nullptr);

}  // namespace kavelo::import
