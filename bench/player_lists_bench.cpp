// Display lists that call each other in a chain: list k calls list k - 1, for 100,000 lists (the
// calls past the expansion cap are left out, so the chain restarts there). The checks that keep a
// compiled call from closing a cycle once searched every list the called one reaches, for every
// call: 25,000 lists took 48 s. BM_ChainFacts times the facts alone (no OpenGL);
// BM_ChainCompiled compiles the same chain on Mesa through the player, headless;
// BM_ChainMesaAlone makes the same lists with OpenGL calls alone.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/gra_recorder.h"
#include "player/display_list_graph.h"
#include "headless/headless_renderer.h"

namespace {

constexpr unsigned int kChain = 100000;

void BM_ChainFacts(benchmark::State& state) {
  for (auto _ : state) {
    DisplayListGraph g;
    for (unsigned int k = 1; k <= kChain; ++k) {
      g.beginCompile(k);
      if (k > 1) benchmark::DoNotOptimize(g.admitCall(k - 1));
      g.endCompile(true);
    }
    benchmark::DoNotOptimize(g.executions(kChain));
  }
  state.counters["lists"] = kChain;
}

void BM_ChainCompiled(benchmark::State& state) {
  kavelo::Failure failure;
  auto renderer = kavelo::HeadlessRenderer::create(64, 64, &failure);
  if (!renderer) {
    state.SkipWithError(failure.text.c_str());
    return;
  }
  GraRecorder program;
  program.newListCompile(1);
  program.vertex3f(0, 0, 0);
  program.endList();
  for (unsigned int k = 2; k <= kChain; ++k) {
    program.newListCompile(std::int32_t(k));
    program.callList(std::int32_t(k - 1));
    program.endList();
  }
  program.callList(std::int32_t(kChain));
  for (auto _ : state) {
    kavelo::RenderResult result;
    if (const auto notRendered = kavelo::renderProgram(*renderer, &program, {}, result))
      state.SkipWithError(notRendered->text.c_str());
  }
  state.counters["lists"] = kChain;
}

// The same chain as plain OpenGL calls, without the player: what Mesa itself takes. Mesa 22.3
// files each list of a few commands in one store shared by all small lists, and finds room for
// it by scanning that store's bitmap of 32-entry words from the start for a free one
// (util_idalloc_alloc_range from glEndList): each list costs time in proportion to the lists made
// before it, so the chain is quadratic (perf: nine tenths of the time in that one loop). With
// queried = 1, each list is also checked as the player checks it (GL_LIST_INDEX, glIsList).
void BM_ChainMesaAlone(benchmark::State& state) {
  kavelo::Failure failure;
  auto renderer = kavelo::HeadlessRenderer::create(64, 64, &failure);
  if (!renderer) {
    state.SkipWithError(failure.text.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    renderer->reset();
    state.ResumeTiming();
    for (unsigned int k = 1; k <= kChain; ++k) {
      glNewList(k, GL_COMPILE);
      if (k > 1) glCallList(k - 1);
      glEndList();
      if (state.range(0)) {
        GLint index = -1;
        glGetIntegerv(GL_LIST_INDEX, &index);
        benchmark::DoNotOptimize(index + glIsList(k));
      }
    }
    glFinish();
  }
  state.counters["lists"] = kChain;
}

}  // namespace

BENCHMARK(BM_ChainMesaAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainFacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainCompiled)->Unit(benchmark::kMillisecond)->UseRealTime();
