/*
 * Saves a program by playing one pass of it into a writer chosen by the output's extension. Both
 * writers follow the same order: play the pass, give up the output if the pass stopped, otherwise
 * close it and check the result. Failures come back as a SaveOutcome that names either the source
 * or the output, depending on which one caused them.
 */
#include "cli/program_saver.h"

#include <algorithm>
#include <cctype>

#include "core/gra_writer.h"
#include "export/cpp_writer.h"

namespace kavelo {
namespace {

enum class Format { Unknown, Gra, Cpp };

Format formatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: in "out.d/scene" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == "gra") return Format::Gra;
  if (extension == "cpp") return Format::Cpp;
  return Format::Unknown;
}

std::string stopText(GraphicInterface& program, const PassOutcome& outcome) {
  return describePassStop(program, outcome) + "; nothing written";
}

SaveOutcome failure(const std::string& file, const std::string& error) { return {false, file, error}; }

SaveOutcome saveCpp(GraphicInterface& program, const std::string& path, const std::string& sourceName) {
  CppWriter writer(path);
  const PassOutcome outcome = program.playPass(writer);
  // A stopped pass is a fault of the program, so the error names the source; a failed close below
  // names the output path instead.
  if (!outcome.ok()) {
    writer.abandon();
    return failure(sourceName, stopText(program, outcome));
  }
  if (!writer.close()) return failure(path, writer.errorText());
  return {true, path, {}};
}

SaveOutcome saveGra(GraphicInterface& program, const std::string& path, const std::string& sourceName) {
  GraWriter writer(path, "Kavelo");
  const PassOutcome outcome = program.playPass(writer);
  if (!outcome.ok()) {
    writer.discard();
    return failure(sourceName, stopText(program, outcome));
  }
  if (!writer.close()) return failure(path, writer.errorText());
  return {true, path, {}};
}

}  // namespace

bool isSaveFormat(const std::string& path) { return formatOf(path) != Format::Unknown; }

SaveOutcome saveProgram(GraphicInterface& program, const std::string& path, const std::string& sourceName) {
  switch (formatOf(path)) {
    case Format::Gra: return saveGra(program, path, sourceName);
    case Format::Cpp: return saveCpp(program, path, sourceName);
    case Format::Unknown: break;
  }
  return failure(path, "unknown output format (the name must end in .gra or .cpp)");
}

}  // namespace kavelo
