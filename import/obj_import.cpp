/*
 * Imports an OBJ file into a recorded program, in one of two ways. With several threads and a file
 * long enough, the pool parses and records pieces; otherwise, or when that attempt does not
 * succeed, one pass feeds readObj into an ObjBuilder that records each face at once. Either way
 * the lighting frame and fit transform come after the faces, and the result then takes ownership
 * of the program.
 */
#include <chrono>
#include <memory>
#include <new>

#include "import/import_run.h"
#include "import/mesh_import.h"
#include "import/mesh_program.h"
#include "import/obj_builder.h"
#include "import/parallel_obj.h"
#include "import/work_pool.h"

ImportResult importObj(const std::string& path, const ImportProgress& progress, unsigned threads) {
  using namespace kavelo::import;
  using Clock = std::chrono::steady_clock;
  if (threads == 0) threads = WorkPool::machineThreads();
  // Taken before runImport, so the single pass's parse time also includes a parallel attempt that
  // was given up.
  const auto start = Clock::now();
  return runImport(path, [&](StdioFile& file, std::uint64_t length, ImportResult& result) {
    auto program = std::make_unique<GraRecorder>();
    program->newListCompile(1);
    if (threads > 1 && length >= WorkPool::kParallelFileBytes) {
      WorkPool pool(threads);
      ObjPhaseTimes times;
      ObjCounts counts;
      // False is not reported as an error here: the single pass reads the file again and supplies
      // the message and line.
      bool read = false;
      try {
        read = readObjInParallel(pool, file, length, *program, counts, progress, &times);
      } catch (const std::bad_alloc&) {
        read = false;  // the pieces held at once did not fit; one pass may
      }
      if (read) {
        result.phases.read = times.read;
        result.phases.parse = times.parse;
        result.phases.record = times.record;
        result.phases.threads = pool.threads();
        emitLightingFrame(*program, [&] {
          if (counts.vertexCount >= 2) emitFitTransform(*program, counts.box);
        });
        if (counts.faceCount == 0) result.warning = "no faces were found; the scene is empty";
        result.program = std::move(program);
        result.faceCount = counts.faceCount;
        result.phases.vertices = counts.vertexCount;
        result.phases.faces = counts.faceCount;
        if (progress) progress(1.0);
        return;
      }
      // One pass over the file, with a fresh program: the pieces may have recorded part of it.
      program = std::make_unique<GraRecorder>();
      program->newListCompile(1);
      // readObj checks the first bytes for a byte-order mark and counts lines from there, so it
      // must start at the beginning.
      file.rewind();
    }
    auto builder = std::make_unique<ObjBuilder>(program.get());
    {
      kavelo::Failure failure;
      const ReadProgress readProgress{progress, length, 0.0, 1.0};
      const bool ok = readObj(file, *builder, &failure, &readProgress);
      if (!ok || builder->hasFailed()) {
        // The reader only says "the face was rejected"; the builder's reason replaces that text,
        // while failure.place keeps the line.
        if (builder->hasFailed()) failure.text = builder->errorText();
        result = failedImport(failure, path);
        return;
      }
      // The reader records each face as it reads it: reading, parsing and recording are one phase.
      result.phases.parse = std::chrono::duration<double>(Clock::now() - start).count();
    }
    emitLightingFrame(*program, [&] { builder->emitFitTransform(); });
    if (builder->faceCount() == 0) result.warning = "no faces were found; the scene is empty";
    result.program = std::move(program);
    result.faceCount = builder->faceCount();
    result.phases.vertices = builder->vertexCount();
    result.phases.faces = builder->faceCount();
    if (progress) progress(1.0);
  });
}
