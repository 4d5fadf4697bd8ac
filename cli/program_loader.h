// Loading any input Kavelo reads, for every command that takes one: a .gra program, or an STL
// or OBJ mesh imported as a new program.
#pragma once

#include <memory>
#include <string>

#include "core/graphic_interface.h"
#include "import/read_report.h"

namespace kavelo::cli {

enum class InputFormat { Gra, Stl, Obj };

// By the extension, case ignored; anything that is not .stl or .obj is read as a .gra file.
InputFormat inputFormat(const std::string& path);

struct LoadOptions {
  bool flat = false;        // STL: the file's facet normals; otherwise smooth vertex normals
  ImportProgress progress;  // mesh imports: the fraction done (see terminalProgress)
};

struct LoadedProgram {
  std::unique_ptr<GraphicInterface> program;  // null when nothing was loaded
  InputFormat format = InputFormat::Gra;
  std::string error;        // "FILE: line 12: why" on failure; "" on success
  std::string reason;       // the same without the file name, for reportError(file, reason)
  bool reported = false;    // the message service has already shown the failure
  bool openFailed = false;  // the file could not be opened (rather than its contents rejected)
  std::string warning;      // a remark on a successful load (an empty mesh); "" when none
  bool ok() const { return program != nullptr; }
  // The exit code of a command that could not load its input: a mesh whose contents are rejected
  // is a failed import (1); a file that cannot be loaded at all is missing input (2).
  int failureExitCode() const;
};

LoadedProgram loadProgram(const std::string& path, const LoadOptions& options = {});

// Progress for a terminal: once an import has run for about a second, "FILE: importing 45%"
// on standard error, rewritten in place; nothing when standard error is not a terminal.
ImportProgress terminalProgress(const std::string& file);

}  // namespace kavelo::cli
