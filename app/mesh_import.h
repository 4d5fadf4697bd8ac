// Builds a scene from an STL or OBJ mesh file for the import commands. An import that takes
// longer than about half a second shows a progress dialog, and the window keeps repainting
// meanwhile; a failure is shown in a message box naming the file (and the line or facet where
// it is known); a scene that came out empty is imported with a remark saying so.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/gra_recorder.h"
#include "import/import_result.h"

namespace kavelo::app {

enum class MeshKind { Stl, Obj };

// Null when the file gave no scene (after the message).
std::unique_ptr<GraRecorder> importMeshFile(MeshKind kind, const QString& path, bool flat);

// Runs one import with the progress dialog and the failure message; the import function gets
// the progress callback to report to.
using ImportWork = std::function<ImportResult(const ImportProgress& progress)>;
std::unique_ptr<GraRecorder> runImport(const QString& path, const ImportWork& work);

// How long an import runs before the progress dialog appears, in milliseconds.
inline constexpr int kProgressDelay = 500;

}  // namespace kavelo::app
