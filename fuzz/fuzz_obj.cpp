// A Wavefront OBJ file of any content imported; the program that comes out is played to its end.
#include <cstdint>

#include "core/null_target.h"
#include "fuzz/fuzz_support.h"
#include "import/mesh_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  kavelo::fuzz::InputFile input(data, size, ".obj");
  ImportResult r = importObj(input.path());
  if (r.ok() == r.failure.has_value()) __builtin_trap();  // either a program or a reason
  if (r.ok()) {
    kavelo::NullTarget none;
    if (!r.program->play(none)) __builtin_trap();  // an import records a program that plays
  }
  return 0;
}
