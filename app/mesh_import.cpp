#include "app/mesh_import.h"

#include <QApplication>
#include <QProgressDialog>

#include "app/platform/dialogs.h"
#include "core/messages.h"

namespace kavelo::app {

std::unique_ptr<GraphicInterface> runImport(const QString& path, const ImportWork& work) {
  QProgressDialog dialog(QStringLiteral("Importing %1").arg(path), QString(), 0, 1000,
                         platform::dialogOwner());
  dialog.setObjectName(QStringLiteral("importProgress"));
  dialog.setWindowTitle(QStringLiteral("Kavelo"));
  dialog.setWindowModality(Qt::WindowModal);  // no commands while the import runs
  dialog.setMinimumDuration(kProgressDelay);
  dialog.setAutoClose(false);
  dialog.setValue(0);

  io::Opened result = work([&dialog](double fraction) {
    dialog.setValue(int(qBound(0.0, fraction, 1.0) * 999));
    // Until the dialog shows, paints and timer ticks go on without user input; once shown, it
    // blocks input itself and setValue keeps the events flowing.
    if (!dialog.isVisible()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  dialog.reset();
  if (!result.ok()) {
    if (result.failure) messages().inform(result.failure->message());
    return nullptr;
  }
  // An empty scene is still a scene, but the user should know why nothing shows.
  if (!result.warning.empty()) messages().inform(result.warning);
  return std::move(result.program);
}

}  // namespace kavelo::app
