// The outcome of an import: the recorded program, or why there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/gra_recorder.h"
#include "import/read_report.h"

// Seconds an import spent in each phase; a phase done within another (the sequential readers
// read, parse and weld in one go) is negative.
struct ImportPhases {
  double read = -1, parse = -1, weld = -1, record = -1;
  unsigned threads = 1;        // threads the import ran on
  std::uint64_t faces = 0;     // facets or faces recorded
  std::uint64_t vertices = 0;  // distinct vertices (STL) or vertices (OBJ)
};

struct ImportResult {
  std::unique_ptr<GraRecorder> program;    // null when the import failed
  std::optional<kavelo::Failure> failure;  // why it failed, naming the file and the line or facet
  std::string warning;                     // a remark on a successful import; "" when none
  std::uint64_t faceCount = 0;             // facets or faces recorded
  ImportPhases phases;

  bool ok() const { return program != nullptr; }
};

// A failed result for path from where a reader stopped (a reader that gave no words: "the file
// cannot be read").
ImportResult failedImport(kavelo::Failure failure, const std::string& path);
