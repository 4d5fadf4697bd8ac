// A .gra file of any content played by the OpenGL player, its calls going to stubs: the virtual
// machine, the register files, the texture upload (btpc included) and the GLU objects.
#include <cstdint>

#include "core/gra_file.h"
#include "fuzz/btpc_size_filter.h"
#include "fuzz/fuzz_support.h"
#include "player/gl_player.h"
#include "player/playback_clock.h"

// In the OpenGL stubs, which check that no list call runs more than the player allows.
extern std::uint64_t stubProgramBytes;

namespace {

GlPlayer::TimeOfDay noon() { return {12, 0, 0}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  kavelo::fuzz::InputFile input(data, size);
  GraFile program(input.path(), kavelo::fuzz::answerYes);
  // A clock that steps 16 ms per reading, so timed programs behave the same on every run.
  std::int64_t ticks = 0;
  PlaybackClock clock([&ticks] { return ticks += 16; });
  GlPlayer player(clock);
  player.setTimeOfDaySource(noon);
  stubProgramBytes = program.programBytes();
  player.setProgramBytes(stubProgramBytes);
  // Big textures take no path that small ones do not, and each costs up to a second under the
  // sanitizers (see btpc_size_filter.h).
  player.setBtpcPixelLimit(kavelo::fuzz::kBtpcFuzzPixels);
  // Two passes, as a view repaints: the second starts at the resume point the first left. The
  // budget is small because it counts instructions, not their work: a loop of texture decodes
  // within it must still end well inside the timeout (loops that reach it take the same paths).
  for (int pass = 0; pass < 2; ++pass)
    if (!program.playPass(player, 20000).ok()) break;
  return 0;
}
