/*
 * Supplies the playback time of exported code in milliseconds, from a replaceable source or else
 * from a steady clock counted from an origin. Source and origin are globals without a lock.
 */
#include "kavelo_host.h"

#include <chrono>
#include <limits>

namespace kavelo::host {
namespace {

using Clock = std::chrono::steady_clock;

bool started = false;
Clock::time_point origin;
ClockSource source = nullptr;
void* sourceContext = nullptr;

std::int32_t realTime() {
  const Clock::time_point now = Clock::now();
  // The first reading sets the origin and therefore returns 0.
  if (!started) {
    started = true;
    origin = now;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - origin).count();
  // Held at the top of the range instead of wrapping, as the viewer's clock is.
  return ms > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max() : std::int32_t(ms);
}

}  // namespace

std::int32_t playbackTime() { return source ? source(sourceContext) : realTime(); }

// Setting started keeps the next reading from moving the origin again.
void resetClock() {
  started = true;
  origin = Clock::now();
}

void setClockSource(ClockSource s, void* context) {
  source = s;
  sourceContext = context;
}

}  // namespace kavelo::host

long kaveloPlaybackClock() { return kavelo::host::playbackTime(); }
