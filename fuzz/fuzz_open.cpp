// A file of any content opened as every command opens its input: the document library sniffs
// the format by content (then by the name's extension) and reads a .gra program or imports an
// STL or OBJ mesh. Each input is tried under each of the three extensions.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "io/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* suffix : {".gra", ".stl", ".obj"}) {
    kavelo::fuzz::InputFile input(data, size, suffix);
    kavelo::io::OpenOptions options;
    options.confirm = [](const std::string&) { return true; };
    kavelo::io::Opened opened = kavelo::io::open(input.path(), options);
    if (opened.ok() == opened.failure.has_value()) __builtin_trap();  // one or the other
  }
  return 0;
}
