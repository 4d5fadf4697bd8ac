#include <chrono>

#include "import/mesh_import.h"
#include "import/mesh_program.h"
#include "import/obj_builder.h"
#include "import/import_run.h"

ImportResult importObj(const std::string& path, const ImportProgress& progress, unsigned /*threads*/) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  return kavelo::import::runImport(path, [&](StdioFile& file, std::uint64_t length, ImportResult& result) {
    auto program = std::make_unique<GraRecorder>();
    ObjBuilder builder(program.get());
    program->newListCompile(1);
    ReadFailure failure;
    const ReadProgress readProgress{progress, length, 0.0, 1.0};
    const bool read = readObj(file, builder, &failure, &readProgress);
    if (!read || builder.hasFailed()) {
      if (builder.hasFailed()) failure.reason = builder.errorText();
      result = failedImport(failure);
      return;
    }
    kavelo::import::emitLightingFrame(*program, [&] { builder.emitFitTransform(); });
    if (builder.faceCount() == 0) result.warning = "no faces were found; the scene is empty";
    result.program = std::move(program);
    result.faceCount = builder.faceCount();
    // The reader records each face as it reads it: reading, parsing and recording are one phase.
    result.phases.parse = std::chrono::duration<double>(Clock::now() - start).count();
    result.phases.vertices = builder.vertexCount();
    result.phases.faces = builder.faceCount();
    if (progress) progress(1.0);
  });
}
