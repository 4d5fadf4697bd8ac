/*
 * Runs the platform's file dialog for one STL file and keeps the answer.
 */
#include "app/surface_file_dialog.h"

#include "app/platform/dialogs.h"

bool CSurfaceFileDialog::DoModal() {
  kavelo::platform::FileDialogRequest request;
  request.filter = QStringLiteral("STL files(*.stl)|*.stl||");
  request.extraLabel = QStringLiteral("Surface:");
  request.extraItems = {QStringLiteral("Smooth"), QStringLiteral("Flat")};
  request.extraIndex = surface;
  request.directory = directory;
  const auto chosen = kavelo::platform::runFileDialog(request, parent_);
  // Cancelling leaves the earlier path and surface untouched, since both are assigned only below.
  if (!chosen.accepted) return false;
  path_ = chosen.path;
  surface = chosen.extraIndex;
  return true;
}
