// OBJ files read on many threads: the file is cut into pieces of whole lines, each read and
// parsed on its own, all at once; their vertices are gathered into one array, and their faces
// recorded at once into blocks laid out beforehand exactly as a one-pass reading lays them out,
// so that the program is the one that reading records, word for word. Any piece that cannot be read on its
// own, and every failure, leaves the file to readObj (whose messages name the exact line).
#pragma once

#include <cstdint>
#include <memory>

#include "core/gra_recorder.h"
#include "import/mesh_program.h"
#include "import/read_report.h"
#include "import/tri_mesh.h"
#include "import/work_pool.h"
#include "streams/stdio_file.h"

namespace kavelo::import {

struct ObjPhaseTimes {
  double read = 0, parse = 0, record = 0;
};

// What the faces were recorded from.
struct ObjCounts {
  std::uint64_t vertexCount = 0, normalCount = 0, faceCount = 0;
  Box box{};  // of the vertices, when there are some
  bool hasBox = false;
};

// True when every face of the file was recorded into recorder (after what it holds), false when
// readObj must read the file (recorder then holds an unknown part of it and is to be thrown
// away). The pool's threads, the caller's among them, do the work.
bool readObjInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, GraRecorder& recorder, ObjCounts& counts,
                       const ImportProgress& progress, ObjPhaseTimes* times = nullptr);

}  // namespace kavelo::import
