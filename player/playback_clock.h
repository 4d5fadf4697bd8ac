// The program-time clock of the whole application: what clockToInt reads. It advances only
// when read, in ticks of a replaceable source (by default real milliseconds from a monotonic
// clock, 1000 per second, so an idle animation keeps moving); paused it stands still, running
// backward it counts down to 0.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

class PlaybackClock {
 public:
  // Tick count now; only differences between readings matter.
  using TickSource = std::function<std::int64_t()>;

  static std::int64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  explicit PlaybackClock(TickSource source = monotonicMilliseconds)
      : source_(std::move(source)), lastReading_(source_()) {}

  // Replaces the tick source; the next update counts from the new source's present reading.
  void setTickSource(TickSource source) {
    source_ = std::move(source);
    lastReading_ = source_();
  }

  // The program time in milliseconds, brought up to date unless paused.
  std::int32_t readTime() {
    if (paused_) return time_;
    const std::int64_t now = source_();
    const std::int64_t elapsed = now - lastReading_;
    lastReading_ = now;
    std::int64_t t = backward_ ? std::int64_t(time_) - elapsed : std::int64_t(time_) + elapsed;
    // Never below 0; held at the top of the 32-bit range instead of wrapping to negative.
    if (t < 0) t = 0;
    if (t > std::numeric_limits<std::int32_t>::max()) t = std::numeric_limits<std::int32_t>::max();
    time_ = std::int32_t(t);
    return time_;
  }
  // Time 0 from now; direction and pause stay as they are.
  void resetTime() {
    lastReading_ = source_();
    time_ = 0;
  }
  void pause() { paused_ = true; }
  void runForward() { run(false); }
  void runBackward() { run(true); }

  bool paused() const { return paused_; }
  bool backward() const { return backward_; }

 private:
  void run(bool backward) {
    if (paused_) {
      paused_ = false;
      lastReading_ = source_();  // the paused interval does not count
    }
    backward_ = backward;
  }

  TickSource source_;
  bool backward_ = false;
  bool paused_ = false;
  std::int32_t time_ = 0;
  std::int64_t lastReading_ = 0;
};

// The one clock of the application, read by players that were given no clock of their own.
PlaybackClock& playbackClock();
