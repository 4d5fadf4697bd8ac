#include "app/mesh_import.h"

#include "core/messages.h"

namespace kavelo::app {

QString failureText(const Failure& failure) {
  QString first = QString::fromStdString(failure.detail());
  if (!failure.reason.empty()) first += QStringLiteral(" (%1)").arg(QString::fromStdString(failure.reason));
  if (failure.file.empty()) return first;
  return first + QLatin1Char('\n') + QString::fromStdString(failure.file);
}

std::unique_ptr<GraphicInterface> runImport(const QString& path, const ImportWork& work) {
  io::Opened result;
  const bool finished = runInBackground(
      QStringLiteral("Importing %1").arg(path), QStringLiteral("importProgress"),
      [&](JobControl& control) { result = work([&control](double fraction) { control.report(fraction); }); });
  if (!finished) return nullptr;  // what was built goes with result
  if (!result.ok()) {
    if (result.failure) messages().inform(failureText(*result.failure).toStdString());
    return nullptr;
  }
  // An empty scene is still a scene, but the user should know why nothing shows.
  if (!result.warning.empty()) {
    // "FILE: remark" reads as the remark with the file on the next line.
    std::string remark = result.warning;
    const std::string prefix = path.toStdString() + ": ";
    if (remark.starts_with(prefix)) remark = remark.substr(prefix.size()) + "\n" + path.toStdString();
    messages().inform(remark);
  }
  return std::move(result.program);
}

}  // namespace kavelo::app
