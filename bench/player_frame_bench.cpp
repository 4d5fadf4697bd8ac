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
#include "player/vertex_batching_player.h"

namespace {

constexpr int kColumns = 1000, kRows = 500;  // 1000 × 500 quads, two triangles each

// The triangles tile the whole view (x -4/3 .. 4/3, y -1 .. 1), one colour per row.
// shaded: a normal per triangle and no colour inside the primitive, as an imported mesh has.
void recordTriangles(GraphicInterface& p, bool shaded = false) {
  const float a = 4.0f / 3.0f;
  p.beginTriangles();
  for (int r = 0; r < kRows; ++r) {
    const float y0 = -1 + 2.0f * r / kRows, y1 = -1 + 2.0f * (r + 1) / kRows;
    if (!shaded) p.color3f(float(r % 7) / 7, float(r % 5) / 5, float(r % 3) / 3);
    for (int c = 0; c < kColumns; ++c) {
      const float x0 = -a + 2 * a * c / kColumns, x1 = -a + 2 * a * (c + 1) / kColumns;
      if (shaded) p.normal3f(float(c % 5) / 5, float(r % 7) / 7, 1);
      p.vertex3f(x0, y0, 0);
      p.vertex3f(x1, y0, 0);
      p.vertex3f(x1, y1, 0);
      if (shaded) p.normal3f(float(r % 5) / 5, float(c % 7) / 7, 1);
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
// The macro body reads as the function it defines.
// clang-format off
#define X(name, opcode, form, result, ...) \
  KV_RESULT_##result name(KV_LIST(KV_UNNAMED_PARAM, __VA_ARGS__)) override { KV_WRITER_RETURN_##result }
  // clang-format on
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
  VertexBatchingPlayer* batching = nullptr;  // the player, when it draws vertex arrays
  void pass() {
    program.playPass(*player);
    if (batching) batching->finishPass();
  }
};

// A fresh renderer and player for a program that clears and draws the triangles, or (asList)
// that compiles them into list 1 before a label and calls the list on every pass.
struct Kind {
  bool asList = false, shaded = false, vertexArrays = false;
};

bool makeScene(Scene& s, Kind kind, benchmark::State& state) {
  const bool asList = kind.asList;
  kavelo::Failure failure;
  s.renderer = kavelo::HeadlessRenderer::create(800, 600, &failure);
  if (!s.renderer) {
    state.SkipWithError(failure.text.c_str());
    return false;
  }
  if (asList) {
    s.program.newListCompile(1);
    recordTriangles(s.program, kind.shaded);
    s.program.endList();
    s.program.label(nullptr);
  }
  s.program.clearColor(0, 0, 0, 1);
  s.program.clearColorBuffer();
  if (kind.shaded) {
    s.program.enableLighting();
    s.program.enableLight(0);
  }
  if (asList)
    s.program.callList(1);
  else
    recordTriangles(s.program, kind.shaded);
  s.clock = std::make_unique<PlaybackClock>([] { return std::int64_t(0); });
  if (kind.vertexArrays) {
    s.player = std::make_unique<VertexBatchingPlayer>(*s.clock);
    s.batching = static_cast<VertexBatchingPlayer*>(s.player.get());
  } else {
    s.player = std::make_unique<GlPlayer>(*s.clock);
  }
  // The first pass compiles the list (and warms the caches).
  s.pass();
  glFinish();
  return true;
}

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void frame(benchmark::State& state, Kind kind) {
  Scene s;
  if (!makeScene(s, kind, state)) return;
  double total = 0;
  for (auto _ : state) {
    const double t0 = seconds();
    s.pass();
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

void BM_FrameImmediate(benchmark::State& state) { frame(state, {}); }
void BM_FrameDisplayList(benchmark::State& state) { frame(state, {.asList = true}); }
// Lit triangles with a normal per triangle, call by call and as vertex arrays (the renderer's
// player), drawn immediately and compiled into a list.
void BM_FrameShadedCalls(benchmark::State& state) { frame(state, {.shaded = true}); }
void BM_FrameShadedArrays(benchmark::State& state) { frame(state, {.shaded = true, .vertexArrays = true}); }
void BM_FrameShadedListCalls(benchmark::State& state) { frame(state, {.asList = true, .shaded = true}); }
void BM_FrameShadedListArrays(benchmark::State& state) {
  frame(state, {.asList = true, .shaded = true, .vertexArrays = true});
}

BENCHMARK(BM_FrameImmediate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FrameDisplayList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FrameShadedCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FrameShadedArrays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FrameShadedListCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FrameShadedListArrays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
