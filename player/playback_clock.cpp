/*
 * The first call constructs the shared clock, taking its starting tick reading.
 */
#include "player/playback_clock.h"

PlaybackClock& playbackClock() {
  static PlaybackClock clock;
  return clock;
}
