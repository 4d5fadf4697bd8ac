// What the two player targets share: a .gra file of any content played twice by a player whose
// OpenGL calls go to the stubs, on a clock that steps 16 ms per reading and a fixed time of day,
// so that a timed program behaves the same on every run.
#pragma once

#include <cstdint>

#include "core/gra_file.h"
#include "fuzz/btpc_size_filter.h"
#include "fuzz/fuzz_support.h"
#include "player/playback_clock.h"

// In the OpenGL stubs, which check that no list call runs more than the player allows.
extern std::uint64_t stubProgramBytes;

namespace kavelo::fuzz {

// Plays data through a Player (GlPlayer or one derived from it); endPass(player) runs after each
// pass, as the front end that uses that player ends one.
template <class Player, class EndPass>
int playFuzzedProgram(const std::uint8_t* data, std::size_t size, EndPass endPass) {
  QuietMessages quiet;
  InputFile input(data, size);
  GraFile program(input.path(), answerYes);
  std::int64_t ticks = 0;
  PlaybackClock clock([&ticks] { return ticks += 16; });
  Player player(clock);
  player.setTimeOfDaySource([] { return typename Player::TimeOfDay{12, 0, 0}; });
  stubProgramBytes = program.programBytes();
  player.setProgramBytes(stubProgramBytes);
  // Big textures take no path that small ones do not, and each costs up to a second under the
  // sanitizers (see btpc_size_filter.h).
  player.setBtpcPixelLimit(kBtpcFuzzPixels);
  // Two passes, as a view repaints: the second starts at the resume point the first left. The
  // budget is small because it counts instructions, not their work: a loop of texture decodes
  // within it must still end well inside the timeout (loops that reach it take the same paths).
  for (int pass = 0; pass < 2; ++pass) {
    const bool ok = program.playPass(player, 20000).ok();
    endPass(player);
    if (!ok) break;
  }
  return 0;
}

}  // namespace kavelo::fuzz
