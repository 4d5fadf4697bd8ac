// OBJ files read on many threads: the file is cut into pieces of whole lines, the pieces are
// parsed at once, and their statements reach the builder in file order, so the builder records
// the program of a one-pass reading. Any piece that cannot be read on its own, and every
// failure, leaves the file to readObj (whose messages name the exact line).
#pragma once

#include <cstdint>

#include "core/gra_recorder.h"
#include "import/obj_builder.h"
#include "import/read_report.h"
#include "import/work_pool.h"
#include "streams/stdio_file.h"

namespace kavelo::import {

struct ObjPhaseTimes {
  double read = 0, parse = 0, record = 0;
};

// True when every statement reached builder (which records into recorder); false when readObj must read the file
// (builder has then recorded an unknown part of it and is to be thrown away). The pool's threads (and one more that
// drives them) parse while the calling thread hands the statements to the builder.
bool readObjInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, ObjBuilder& builder,
                       GraRecorder& recorder, const ImportProgress& progress, ObjPhaseTimes* times = nullptr);

}  // namespace kavelo::import
