#include "app/program_save.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/gra_writer.h"
#include "export/cpp_writer.h"

namespace kavelo::app {
namespace {

const char* const kHeaderText = "Kavelo";

QString cannotSave(const QString& path, const std::string& why) {
  return QStringLiteral("Can't save file %1: %2").arg(path, QString::fromStdString(why));
}

QString stopped(GraphicInterface& program, const QString& path, const PassOutcome& outcome) {
  return QStringLiteral("%1 was not saved: the program %2.")
      .arg(path, QString::fromStdString(describePassStop(program, outcome)));
}

QString saveCpp(GraphicInterface& program, const QString& path) {
  CppWriter writer(path.toStdString());
  const PassOutcome outcome = program.playPass(writer);
  if (!outcome.ok()) {
    writer.abandon();
    return stopped(program, path, outcome);
  }
  if (!writer.close()) return cannotSave(path, writer.errorText());
  return {};
}

// The file writer moves its file over its target whenever it closes, so it writes to a staging
// name beside the path; only a complete program is then moved to the path.
QString saveGra(GraphicInterface& program, const QString& path) {
  const std::string target = path.toStdString();
  const std::string staging = target + ".kavelo-save-" + std::to_string(::getpid());
  PassOutcome outcome;
  {
    GraWriter writer(staging, kHeaderText);
    outcome = program.playPass(writer);
    if (!writer.close()) {
      std::remove(staging.c_str());
      return cannotSave(path, writer.errorText());
    }
  }
  if (!outcome.ok()) {
    std::remove(staging.c_str());
    return stopped(program, path, outcome);
  }
  if (std::rename(staging.c_str(), target.c_str()) != 0) {
    const std::string why = std::string("cannot replace the file: ") + std::strerror(errno);
    std::remove(staging.c_str());
    return cannotSave(path, why);
  }
  return {};
}

}  // namespace

QString saveProgramAs(GraphicInterface& program, const QString& path, SaveFormat format) {
  return format == SaveFormat::Cpp ? saveCpp(program, path) : saveGra(program, path);
}

}  // namespace kavelo::app
