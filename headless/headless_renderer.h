// Rendering without any display server: an OpenGL context through EGL (Mesa's surfaceless or
// device platform, desktop OpenGL, RGBA8 with a 24-bit depth and an 8-bit stencil buffer) on an
// offscreen surface, set up exactly as a view sets up a new program. Used by kavelo-cli render,
// by tests that draw, and to run compiled exports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "png/png_image.h"
#include "core/failure.h"
#include "core/graphic_interface.h"
#include "player/gl_player.h"
#include "player/playback_clock.h"

namespace kavelo {

class HeadlessRenderer {
 public:
  // A width × height context, current, with the view's projection and an identity model-view;
  // SetTimer calls reach this renderer while it exists. Null, with why in *failure (NoContext),
  // when no context can be made.
  static std::unique_ptr<HeadlessRenderer> create(int width, int height, Failure* failure = nullptr);
  // Opens the EGL display that every renderer shares (loading the driver takes tens of
  // milliseconds), so that a later create finds it open: from another thread while the input
  // is read, before any renderer exists and without one being made meanwhile. A display that
  // cannot be opened is tried again, and reported, by create.
  static void openDisplayAhead();
  ~HeadlessRenderer();
  HeadlessRenderer(const HeadlessRenderer&) = delete;
  HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // What a view does for every new program: the repaint timer stops, the context is replaced by
  // a fresh one (no lists, textures, lights or matrices carry over), the projection is set and
  // the model-view matrix is the identity. Why not (NoContext), when no context can be made.
  std::optional<Failure> reset();
  // Makes this renderer's context current (another renderer may have taken the thread).
  void makeCurrent();

  // The framebuffer as RGBA, top row first. Closes first what a pass may have left open (a
  // glBegin, a display list being compiled), which would otherwise swallow the read.
  Image readPixels();

  // The last interval that SetTimer received since the last reset; -1 when none.
  int timerInterval() const { return timerInterval_; }

 private:
  struct Egl;
  HeadlessRenderer(int width, int height);
  bool makeContext(Failure* failure);
  void releaseContext();
  static void recordTimer(int interval, void* context);

  int width_, height_;
  int timerInterval_ = -1;
  std::unique_ptr<Egl> egl_;
};

// One rendering of a program: passes with the playback clock fixed at a time.
struct RenderOptions {
  int passes = 1;
  std::int32_t timeMs = 0;  // what clockToInt reads
  std::uint64_t instructionBudget = kDefaultInstructionBudget;
  GlPlayer::TimeOfDaySource timeOfDay = nullptr;  // null: the local time of day
  // An animation: the clock of pass k reads timeMs + k * frameIntervalMs, and onFrame receives
  // the picture after every pass (false from it ends the rendering). Without onFrame only the
  // last picture is read.
  std::int32_t frameIntervalMs = 0;
  std::function<bool(int pass, const Image& rgba)> onFrame;
  // The renderer was made for this rendering and nothing has drawn with it yet: its context is
  // the fresh one a reset would make, and is kept. A second context made after a large program
  // was loaded could find too little memory left, where the driver crashes instead of failing.
  bool rendererIsFresh = false;
};

struct RenderResult {
  Image image;  // RGBA, top row first
  int passesRun = 0;
  PassOutcome stop;  // where and why the last pass stopped early, when one did (ok() otherwise)
  std::unique_ptr<PlaybackClock> clock;
  std::unique_ptr<GlPlayer> player;  // after the last pass, with its registers; null without a program
  bool ok() const { return stop.ok(); }
};

// Resets the renderer for the program, makes a player with a clock that reads options.timeMs,
// plays options.passes passes (stopping after one that fails) and reads the framebuffer back
// (after every pass, for options.onFrame).
// Without a program (null) the image is black, as a view shows an empty document, and there is
// no player. Fails (NoContext) only when no context can be made; a pass that stops is told in
// result.stop.
std::optional<Failure> renderProgram(HeadlessRenderer& renderer, GraphicInterface* program,
                                     const RenderOptions& options, RenderResult& result);

}  // namespace kavelo
