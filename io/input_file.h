// Reading an input file safely: only regular files are read (a directory, a FIFO that would block
// for ever, or an endless device such as /dev/zero is refused before any read), and a file read
// whole is refused when it is larger than its cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace kavelo::io {

// None when path is a regular file that can be opened for reading; length gets its size.
std::optional<Failure> checkInputFile(const std::string& path, std::uint64_t* length = nullptr);

// Up to capacity bytes from the start of the regular file path (fewer for a shorter file).
std::optional<Failure> readHead(const std::string& path, unsigned char* into, std::size_t capacity, std::size_t& got,
                                std::uint64_t& length);

// The whole regular file path; refused without reading when it is longer than maxBytes.
std::optional<Failure> readWholeFile(const std::string& path, std::uint64_t maxBytes,
                                     std::vector<unsigned char>& bytes);

}  // namespace kavelo::io
