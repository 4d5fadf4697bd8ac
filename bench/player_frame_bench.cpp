// Frame time of a 1,000,000-triangle scene at 800 × 600 on Mesa's software rasteriser, drawn
// immediately (beginTriangles, vertex3f ...) and through a display list. Counters: passes per
// second, and the share of a pass that the interpreter takes (the same pass into a target that
// does nothing) against the player's OpenGL calls and the rasteriser (up to glFinish).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/gra_recorder.h"
#include "headless/headless_renderer.h"

namespace {

constexpr int kColumns = 1000, kRows = 500;  // 1000 × 500 quads, two triangles each

// The triangles tile the whole view (x -4/3 .. 4/3, y -1 .. 1), one colour per row.
void recordTriangles(GraphicInterface& p) {
  const float a = 4.0f / 3.0f;
  p.beginTriangles();
  for (int r = 0; r < kRows; ++r) {
    const float y0 = -1 + 2.0f * r / kRows, y1 = -1 + 2.0f * (r + 1) / kRows;
    p.color3f(float(r % 7) / 7, float(r % 5) / 5, float(r % 3) / 3);
    for (int c = 0; c < kColumns; ++c) {
      const float x0 = -a + 2 * a * c / kColumns, x1 = -a + 2 * a * (c + 1) / kColumns;
      p.vertex3f(x0, y0, 0);
      p.vertex3f(x1, y0, 0);
      p.vertex3f(x1, y1, 0);
      p.vertex3f(x0, y0, 0);
      p.vertex3f(x1, y1, 0);
      p.vertex3f(x0, y1, 0);
    }
  }
  p.end();
}

// A target that does nothing and starts where the player starts: the interpreter's share of the
// very pass the player runs.
class SamePassTarget final : public GraphicInterface {
 public:
  explicit SamePassTarget(Position resume) : resume_(resume) {}
  Position resumePosition() override { return resume_; }
#define X(name, opcode, form, result, ...) \
  KV_RESULT_##result name(KV_LIST(KV_UNNAMED_PARAM, __VA_ARGS__)) override { KV_WRITER_RETURN_##result }
  KAVELO_OPERATIONS(X)
#undef X

 private:
  Position resume_;
};

struct Scene {
  std::unique_ptr<kavelo::HeadlessRenderer> renderer;
  GraRecorder program;
  std::unique_ptr<PlaybackClock> clock;
  std::unique_ptr<GlPlayer> player;
};

// A fresh renderer and player for a program that clears and draws the triangles, or (asList)
// that compiles them into list 1 before a label and calls the list on every pass.
bool makeScene(Scene& s, bool asList, benchmark::State& state) {
  std::string error;
  s.renderer = kavelo::HeadlessRenderer::create(800, 600, &error);
  if (!s.renderer) {
    state.SkipWithError(error.c_str());
    return false;
  }
  if (asList) {
    s.program.newListCompile(1);
    recordTriangles(s.program);
    s.program.endList();
    s.program.label(nullptr);
  }
  s.program.clearColor(0, 0, 0, 1);
  s.program.clearColorBuffer();
  if (asList) s.program.callList(1);
  else recordTriangles(s.program);
  s.clock = std::make_unique<PlaybackClock>([] { return std::int64_t(0); });
  s.player = std::make_unique<GlPlayer>(*s.clock);
  // The first pass compiles the list (and warms the caches).
  s.program.playPass(*s.player);
  glFinish();
  return true;
}

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void frame(benchmark::State& state, bool asList) {
  Scene s;
  if (!makeScene(s, asList, state)) return;
  double total = 0;
  for (auto _ : state) {
    const double t0 = seconds();
    s.program.playPass(*s.player);
    glFinish();
    total += seconds() - t0;
  }
  // The interpreter alone: the same pass into a target that does nothing.
  SamePassTarget nothing(s.player->resumePosition());
  const int dispatchRuns = 5;
  const double t0 = seconds();
  for (int k = 0; k < dispatchRuns; ++k) benchmark::DoNotOptimize(s.program.playPass(nothing));
  const double dispatch = (seconds() - t0) / dispatchRuns;
  const double perPass = total / double(state.iterations());
  state.counters["passes_per_s"] = 1.0 / perPass;
  state.counters["play_share"] = dispatch / perPass;
  state.counters["opengl_share"] = 1.0 - dispatch / perPass;
  state.counters["triangles"] = double(kColumns) * kRows * 2;
}

void BM_FrameImmediate(benchmark::State& state) { frame(state, false); }
void BM_FrameDisplayList(benchmark::State& state) { frame(state, true); }

BENCHMARK(BM_FrameImmediate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FrameDisplayList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
