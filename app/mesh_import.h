// The progress dialog and the messages of a mesh import. The import runs on a thread of its own
// while the window keeps painting; after about half a second a progress dialog with a Cancel
// button shows (Cancel keeps the current scene); a failure is shown in a message box naming the
// file (and the line or facet where it is known); a scene that came out empty is imported with a
// remark saying so. The reading itself is the document library's.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/background_job.h"
#include "core/graphic_interface.h"
#include "io/document.h"

namespace kavelo::app {

// Runs one opening with the progress dialog and the failure message; the work gets the progress
// callback to report to (it runs on another thread: no widgets, no messages). Null when the
// file gave no scene (after the message) or the user cancelled.
using ImportWork = std::function<io::Opened(const ImportProgress& progress)>;
std::unique_ptr<GraphicInterface> runImport(const QString& path, const ImportWork& work);

// The text of a failure for a message box: what went wrong (with the place in the file where it
// is known) on the first line, the file on the next.
QString failureText(const Failure& failure);

}  // namespace kavelo::app
