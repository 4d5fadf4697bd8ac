#include "app/mesh_import.h"

#include "app/platform/dialogs.h"

namespace kavelo::app {

std::unique_ptr<GraRecorder> importMeshFile(MeshKind, const QString& path, bool) {
  platform::messageBox(platform::BoxKind::Ok,
                       QStringLiteral("%1: mesh import is not available").arg(path));
  return nullptr;
}

}  // namespace kavelo::app
