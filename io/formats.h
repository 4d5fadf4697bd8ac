// The formats a document can be read from and written to, their extensions, and how a file's
// first bytes tell which one it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kavelo::io {

enum class FileFormat { Gra, Stl, Obj, Cpp };

// The header text of every .gra file Kavelo writes: the producing application's name.
inline constexpr const char* kHeaderText = "Kavelo";

struct FormatEntry {
  FileFormat format;
  const char* extension;  // lower case, without the dot
  const char* name;       // for messages: "a .gra program", "an STL mesh"
  bool readable, writable;
};

// Every format, once.
inline constexpr FormatEntry kFormats[] = {
    {FileFormat::Gra, "gra", "a .gra program", true, true},
    {FileFormat::Stl, "stl", "an STL mesh", true, false},
    {FileFormat::Obj, "obj", "an OBJ mesh", true, false},
    {FileFormat::Cpp, "cpp", "C++ source", false, true},
};

const FormatEntry& formatEntry(FileFormat format);

// The format the path's extension names (case ignored); none for another or no extension.
std::optional<FileFormat> formatByExtension(const std::string& path);

// True when path ends in ".EXTENSION" (extension given in lower case; case of path ignored).
bool hasExtension(const std::string& path, const char* extension);

// The format that a file's first bytes show, given the file's length: a binary STL by its
// facet count matching the length, an ASCII STL or OBJ by its first keyword, a .gra program by
// a header of known flags and version. None when the bytes show none of them clearly.
std::optional<FileFormat> formatByContent(const unsigned char* head, std::size_t n, std::uint64_t length);

}  // namespace kavelo::io
