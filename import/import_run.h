// The frame of one import: the file is opened, its length taken for progress, and a file that
// cannot be opened or an allocation that fails becomes the result's failure.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "import/import_result.h"
#include "streams/stdio_file.h"

namespace kavelo::import {

inline std::uint64_t fileLength(StdioFile& file) {
  struct stat st;
  if (::fstat(::fileno(file.handle()), &st) != 0 || st.st_size < 0) return 0;
  return std::uint64_t(st.st_size);
}

// Calls read(file, length, result) on the opened file and returns the result.
template <class Read>
ImportResult runImport(const std::string& path, Read read) {
  ImportResult result;
  try {
    StdioFile file(path.c_str(), "rb");
    if (!file.isOpen()) {
      result.failure = cannotOpen(path, errno);
      return result;
    }
    read(file, fileLength(file), result);
  } catch (const std::bad_alloc&) {
    result = ImportResult{};
    result.failure = noMemory(path, "import the file");
  }
  return result;
}

}  // namespace kavelo::import
