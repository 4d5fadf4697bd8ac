// A .gra file of any content played by the vertex-batching player, as render and the viewer play
// it, its calls going to stubs: the held runs of vertices, the merged primitives, the lists kept as
// arrays instead of compiled, and what each hands OpenGL when something else comes between.
#include "fuzz/play_fuzzed_program.h"
#include "player/vertex_batching_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each pass ends as render ends it, with what is held handed to OpenGL (a kept list not called
  // is compiled then).
  return kavelo::fuzz::playFuzzedProgram<VertexBatchingPlayer>(data, size,
                                                               [](VertexBatchingPlayer& p) { p.finishPass(); });
}
