// Saving a program in the format that the output file's extension names: .gra (the graphic file)
// or .cpp (C++ source of gra_function). Used by the convert command and the viewer's Save As.
#pragma once

#include <string>

#include "core/graphic_interface.h"

namespace kavelo {

struct SaveOutcome {
  bool ok = false;
  std::string file;   // the file that the error is about (the output, or the program's source)
  std::string error;  // why nothing was saved; empty on success
  // "FILE: why", for a message to the user.
  std::string message() const { return ok ? std::string() : file + ": " + error; }
};

// Plays one pass of program into the writer for path's extension (case ignored) and completes
// the file. Nothing is written at path when the format is unknown, the pass stops at a fault of
// the program, or the file cannot be written; an existing file is then left as it was.
// sourceName names the program in the error when the pass stops.
SaveOutcome saveProgram(GraphicInterface& program, const std::string& path,
                        const std::string& sourceName = "the program");

// True when saveProgram knows the format of path's extension.
bool isSaveFormat(const std::string& path);

}  // namespace kavelo
