/*
 * Writes a program to disk by playing one pass of it into a format writer. Both formats keep the
 * same order: open the writer, play the pass, drop the output if the pass stopped, otherwise close
 * the writer and check the result. The returned text is empty on success.
 */
#include "app/program_save.h"

#include <string>

#include "core/gra_writer.h"
#include "export/cpp_writer.h"

namespace kavelo::app {
namespace {

const char* const kHeaderText = "Kavelo";

// Both values go into one arg call, so a "%2" inside the path stays literal; chained calls would
// substitute the reason into it.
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

QString saveGra(GraphicInterface& program, const QString& path) {
  GraWriter writer(path.toStdString(), kHeaderText);
  const PassOutcome outcome = program.playPass(writer);
  if (!outcome.ok()) {
    writer.discard();  // only a complete program replaces the file
    return stopped(program, path, outcome);
  }
  if (!writer.close()) return cannotSave(path, writer.errorText());
  return {};
}

}  // namespace

QString saveProgramAs(GraphicInterface& program, const QString& path, SaveFormat format) {
  return format == SaveFormat::Cpp ? saveCpp(program, path) : saveGra(program, path);
}

}  // namespace kavelo::app
