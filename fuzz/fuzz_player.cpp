// A .gra file of any content played by the OpenGL player, its calls going to stubs: the virtual
// machine, the register files, the texture upload (btpc included) and the GLU objects.
#include "fuzz/play_fuzzed_program.h"
#include "player/gl_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kavelo::fuzz::playFuzzedProgram<GlPlayer>(data, size, [](GlPlayer&) {});
}
