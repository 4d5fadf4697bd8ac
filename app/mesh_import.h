// Builds a scene from an STL or OBJ mesh file for the import commands: a progress dialog appears
// when the import takes longer than about half a second (the window keeps repainting meanwhile),
// and a failure is shown in a message box naming the file.
#pragma once

#include <QString>
#include <memory>

#include "core/gra_recorder.h"

namespace kavelo::app {

enum class MeshKind { Stl, Obj };

// Null when the file gave no scene (after the message).
std::unique_ptr<GraRecorder> importMeshFile(MeshKind kind, const QString& path, bool flat);

}  // namespace kavelo::app
