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

// What an import is for: a mesh to show, in memory, whose import is all the waiting; or a
// mesh written straight into a file, whose writing is most of the waiting and where more threads
// than a few cost more time of every thread than they save.
enum class StlUse { Show, Convert };

// The threads an import of this file runs on when the caller leaves the count to it, at most
// cores. An ASCII file, whose numbers take most of the time: a thread per 16 MB of text. A
// binary file to show: a thread per 125,000 facets; to convert: a thread per half a million, and
// no more than four (a larger pool welds by partitions, which costs every thread more time than
// it saves a convert).
unsigned stlThreadsFor(StdioFile& file, std::uint64_t length, unsigned cores, StlUse use);

// True with mesh filled as loadAsciiStl or loadBinaryStl fills it; false when the sequential
// readers must judge the file (mesh is then unspecified).
bool readStlInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, TriMesh& mesh,
                       StlPhaseTimes* times = nullptr);

}  // namespace kavelo::import
