// Mesh import: an STL or OBJ file becomes a recorded program (a display list holding the
// geometry, a resume point and a lighting frame that calls it).
//
// Nothing here shows a message: the result carries the program, or the reason and place of the
// failure for the caller to show. Allocation failure fails the import like a bad file.
#pragma once

#include <memory>
#include <string>

#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "import/import_result.h"
#include "import/tri_mesh.h"
#include "import/work_pool.h"

// An STL file, ASCII or binary (ASCII is tried first). flat: each facet with the file's facet
// normal; otherwise each vertex with the sum of its facets' area vectors. threads: how many
// read, weld and shade at once (0: as many as the file's size pays for, at most the cores this
// process may run on; 1: one); the program is the same, bit for bit, whatever the count.
ImportResult importStl(const std::string& path, bool flat, const ImportProgress& progress = {}, unsigned threads = 0);

// The same import by the readers that take one facet after the other, whatever the file: the one
// every other way of reading is measured against, and the one that judges every file they leave.
ImportResult importStlOneByOne(const std::string& path, bool flat, const ImportProgress& progress = {});

// The same import written straight into a .gra file instead of a program in memory: out gets the
// words the imported program's file holds, as they are laid out, and the result no program (it
// succeeded when it holds no failure; then out is to be closed, otherwise discarded).
ImportResult importStlInto(GraWriter& out, const std::string& path, bool flat, const ImportProgress& progress = {},
                           unsigned threads = 0);

// A Wavefront OBJ file: positions, normals and faces; everything else is skipped. threads: how
// many parse at once (0: the machine's cores; 1: one pass); the program is the same, bit for
// bit, whatever the count.
ImportResult importObj(const std::string& path, const ImportProgress& progress = {}, unsigned threads = 0);

namespace kavelo::import {

// The program of a read mesh; progress runs from `from` to `to`. With a pool, smooth normals
// are summed on its threads (the same additions in the same order).
void recordStlMesh(GraRecorder& target, const TriMesh& mesh, bool flat, const ImportProgress& progress = {},
                   double from = 0.0, double to = 1.0, WorkPool* pool = nullptr);
// The same program's words written into a .gra file as they are laid out, a piece at a time;
// the memory of the facets written is handed back on the way (their contents are lost).
void writeStlMesh(GraWriter& out, TriMesh& mesh, bool flat, const ImportProgress& progress = {}, double from = 0.0,
                  double to = 1.0, WorkPool* pool = nullptr);

}  // namespace kavelo::import
