// A .gra file of any content played by the vertex-batching player, as render and the viewer play
// it, its calls going to stubs: the held runs of vertices, the merged primitives, the lists kept as
// arrays instead of compiled, and what each hands OpenGL when something else comes between.
#include <cstdint>

#include "core/gra_file.h"
#include "fuzz/btpc_size_filter.h"
#include "fuzz/fuzz_support.h"
#include "player/playback_clock.h"
#include "player/vertex_batching_player.h"

// In the OpenGL stubs, which check that no list call runs more than the player allows.
extern std::uint64_t stubProgramBytes;

namespace {

GlPlayer::TimeOfDay noon() { return {12, 0, 0}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  kavelo::fuzz::InputFile input(data, size);
  GraFile program(input.path(), kavelo::fuzz::answerYes);
  std::int64_t ticks = 0;
  PlaybackClock clock([&ticks] { return ticks += 16; });
  VertexBatchingPlayer player(clock);
  player.setTimeOfDaySource(noon);
  player.setBtpcPixelLimit(kavelo::fuzz::kBtpcFuzzPixels);
  stubProgramBytes = program.programBytes();
  player.setProgramBytes(stubProgramBytes);
  // Two passes with the same small budget as the call-by-call player target; each ends as render
  // ends it, with what is held handed to OpenGL (a kept list not called is compiled then).
  for (int pass = 0; pass < 2; ++pass) {
    const bool ok = program.playPass(player, 20000).ok();
    player.finishPass();
    if (!ok) break;
  }
  return 0;
}
