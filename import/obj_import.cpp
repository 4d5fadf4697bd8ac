#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "import/mesh_import.h"
#include "import/mesh_program.h"
#include "import/obj_builder.h"
#include "import/stdio_file.h"

ImportResult importObj(const std::string& path, const ImportProgress& progress) {
  ImportResult result;
  try {
    StdioFile file(path.c_str(), "rb");
    if (!file.isOpen()) {
      result.error = std::string("cannot open the file (") + std::strerror(errno) + ")";
      result.openFailed = true;
      return result;
    }
    struct stat st;
    const std::uint64_t length = ::fstat(::fileno(file.handle()), &st) == 0 && st.st_size > 0 ? st.st_size : 0;
    auto program = std::make_unique<GraRecorder>();
    ObjBuilder builder(program.get());
    program->newListCompile(1);
    ReadFailure failure;
    const ReadProgress readProgress{progress, length, 0.0, 1.0};
    const bool read = readObj(file, builder, &failure, &readProgress);
    if (!read || builder.hasFailed()) {
      if (builder.hasFailed()) failure.reason = builder.errorText();
      return failedImport(failure);
    }
    kavelo::import::emitLightingFrame(*program, [&] { builder.emitFitTransform(); });
    if (builder.faceCount() == 0) result.warning = "no faces were found; the scene is empty";
    result.program = std::move(program);
    result.faceCount = builder.faceCount();
    if (progress) progress(1.0);
  } catch (const std::bad_alloc&) {
    result = ImportResult{};
    result.error = "not enough memory to import the file";
  }
  return result;
}
