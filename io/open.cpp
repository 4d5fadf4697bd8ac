#include <new>

#include "core/gra_file.h"
#include "import/mesh_import.h"
#include "io/document.h"
#include "io/input_file.h"

namespace kavelo::io {
namespace {

// Enough for a binary STL's header and count, and for the comment block that some exporters put
// before the first keyword of a text mesh.
constexpr std::size_t kHeadBytes = 4096;

Opened openGra(const std::string& path, const OpenOptions& options) {
  Opened opened;
  auto file = std::make_unique<GraFile>(path, options.confirm);
  if (file->wordCount() > 0)
    opened.program = std::move(file);
  else
    opened.failure = file->failure();
  return opened;
}

Opened openMesh(const std::string& path, FileFormat format, const OpenOptions& options) {
  Opened opened;
  opened.format = format;
  ImportResult result = format == FileFormat::Stl ? importStl(path, options.flat, options.progress, options.threads)
                                                  : importObj(path, options.progress, options.threads);
  opened.phases = result.phases;
  if (options.progress) options.progress(1.0);  // a failed import closes its progress too
  if (!result.ok()) {
    opened.failure = std::move(result.failure);
    return opened;
  }
  opened.program = std::move(result.program);
  if (!result.warning.empty()) opened.warning = path + ": " + result.warning;
  return opened;
}

// Why a mesh is not opened by a command that reads programs only.
Failure notAProgram(const std::string& path, FileFormat format) {
  return Failure{
      FailureKind::NotAProgram,
      std::string("the file is ") + formatEntry(format).name + ", not a .gra program; convert or render reads it",
      path,
      {},
      {}};
}

}  // namespace

const GraFile* Opened::graFile() const { return dynamic_cast<const GraFile*>(program.get()); }

std::optional<Failure> detectFormat(const std::string& path, FileFormat& format) {
  unsigned char head[kHeadBytes];
  std::size_t got = 0;
  std::uint64_t length = 0;
  if (auto failure = readHead(path, head, sizeof head, got, length)) return failure;
  const auto byContent = formatByContent(head, got, length);
  const auto byExtension = formatByExtension(path);
  const bool meshByName = byExtension == FileFormat::Stl || byExtension == FileFormat::Obj;
  // A binary STL whose header is all zero bytes also looks like a .gra header with no text;
  // its name decides then.
  const bool weakGra =
      byContent == FileFormat::Gra && got >= 8 && head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] == 0;
  if (byContent && !(weakGra && meshByName))
    format = *byContent;
  else if (meshByName)
    format = *byExtension;
  else
    format = FileFormat::Gra;
  return std::nullopt;
}

Opened open(const std::string& path, const OpenOptions& options) {
  try {
    FileFormat format = FileFormat::Gra;
    if (auto failure = detectFormat(path, format)) {
      Opened opened;
      opened.failure = failure;
      return opened;
    }
    if (format != FileFormat::Gra && !options.meshes) {
      Opened opened;
      opened.format = format;
      opened.failure = notAProgram(path, format);
      return opened;
    }
    return format == FileFormat::Gra ? openGra(path, options) : openMesh(path, format, options);
  } catch (const std::bad_alloc&) {
    Opened opened;
    opened.failure = noMemory(path, "load the file");
    return opened;
  }
}

OpenedWords openWords(const std::string& path, const OpenOptions& options) {
  OpenedWords opened;
  FileFormat format = FileFormat::Gra;
  if (auto failure = detectFormat(path, format)) {
    opened.failure = failure;
    return opened;
  }
  if (format != FileFormat::Gra) {
    opened.failure = notAProgram(path, format);
    return opened;
  }
  auto file = std::make_unique<GraFileWords>(path, options.confirm);
  if (file->failure())
    opened.failure = file->failure();
  else
    opened.file = std::move(file);
  return opened;
}

}  // namespace kavelo::io
