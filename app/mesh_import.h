// The progress dialog and the messages of a mesh import. An import that takes longer than about
// half a second shows a progress dialog, and the window keeps repainting meanwhile; a failure is
// shown in a message box naming the file (and the line or facet where it is known); a scene that
// came out empty is imported with a remark saying so. The reading itself is the document library's.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/graphic_interface.h"
#include "io/document.h"

namespace kavelo::app {

// Runs one opening with the progress dialog and the failure message; the work gets the progress
// callback to report to. Null when the file gave no scene (after the message).
using ImportWork = std::function<io::Opened(const ImportProgress& progress)>;
std::unique_ptr<GraphicInterface> runImport(const QString& path, const ImportWork& work);

// How long an import runs before the progress dialog appears, in milliseconds.
inline constexpr int kProgressDelay = 500;

}  // namespace kavelo::app
