// The outcome of an import: the recorded program, or why there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  std::unique_ptr<GraRecorder> program;  // null when the import failed
  std::string error;                     // why it failed; "" on success
  std::uint64_t line = 0;                // 1-based line where a text file failed; 0 when unknown
  std::int64_t facet = -1;               // facet of a binary STL that failed; -1 when unknown
  bool openFailed = false;               // the file could not be opened at all
  std::string warning;                   // a remark on a successful import; "" when none
  std::uint64_t faceCount = 0;           // facets or faces recorded
  ImportPhases phases;

  bool ok() const { return program != nullptr; }
  // The failure in one line without the file name: "line 12: expected \"vertex\"".
  std::string failureText() const;
  // The failure naming the file: "PATH: line 12: expected \"vertex\"".
  std::string message(const std::string& path) const;
};

// A failed result from a reader's report.
ImportResult failedImport(const ReadFailure& failure);
