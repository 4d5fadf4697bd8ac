// The one way to open a document and the one way to save one, for the command line and the
// viewer alike. Nothing here shows a message or asks a question: a failure comes back as a
// Failure for the front end to show, and questions about a file's header go to a callback.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/graphic_interface.h"
#include "core/failure.h"
#include "export/cpp_form.h"
#include "import/import_result.h"
#include "import/read_report.h"
#include "io/formats.h"

class GraFile;
class GraFileWords;

namespace kavelo::io {

struct OpenOptions {
  bool flat = false;        // STL: each facet with the file's facet normal; otherwise smooth vertex normals
  ImportProgress progress;  // mesh imports: the fraction done
  // "Unknown flags. Continue?" and "Unknown version. Continue?"; true means Yes. None: No.
  std::function<bool(const std::string& question)> confirm;
  bool meshes = true;    // false: a mesh is refused (NotAProgram), for commands that read programs only
  unsigned threads = 0;  // mesh imports: threads at work (0: the machine's cores; 1: one after the other)
};

struct Opened {
  std::unique_ptr<GraphicInterface> program;  // null when nothing was opened
  FileFormat format = FileFormat::Gra;        // what the file holds (by content, then by extension)
  std::string warning;                        // "FILE: no faces were found; ..." on a load worth a remark
  std::optional<Failure> failure;             // why nothing was opened
  ImportPhases phases;                        // mesh imports: the time of each phase, and counts
  bool ok() const { return program != nullptr; }
  // The loaded .gra file with its header fields; null for an imported mesh.
  const GraFile* graFile() const;
};

// The format a file holds: by its first bytes, and by its extension when they show nothing
// clear; a file neither shows is read as a .gra program.
std::optional<Failure> detectFormat(const std::string& path, FileFormat& format);

// Reads a .gra program, or imports an STL or OBJ mesh as a new program. Only regular files are
// read; a .gra file with no words fails as one that holds no instructions.
Opened open(const std::string& path, const OpenOptions& options = {});

// For a command that reads a .gra program's words once, start to end (dump): the file detected
// and a mesh refused as open refuses it for a command that reads programs only, the header read
// as open reads it, the words left in the file.
struct OpenedWords {
  std::unique_ptr<GraFileWords> file;  // null when nothing was opened
  std::optional<Failure> failure;      // why not
  bool ok() const { return file != nullptr; }
};
OpenedWords openWords(const std::string& path, const OpenOptions& options = {});

// The format an output name asks for by its extension: .gra or .cpp (case ignored).
std::optional<FileFormat> saveFormatOf(const std::string& path);

// Plays one pass of program into the writer of format and completes the file at path through a
// temporary file renamed over it. Nothing reaches path when the pass stops at a bad instruction
// (the failure names sourceName) or the file cannot be written; an existing file stays as it was.
// cppForm is the form of a C++ export. A save whose cancelled flag is set by the time the pass
// ends is abandoned the same way (Cancelled): a user's Cancel leaves no file.
std::optional<Failure> save(GraphicInterface& program, const std::string& path, FileFormat format,
                            const std::string& sourceName = "the program", CppForm cppForm = CppForm::Exact,
                            const std::atomic<bool>* cancelled = nullptr);

}  // namespace kavelo::io
