// The virtual machine's cost per register instruction: a loop of 10 million iterations of
// addFloatReg, mulFloat, addInt and whileInt, played into the player (no OpenGL call).
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/gra_recorder.h"
#include "player/gl_player.h"

namespace {

void BM_VmArithmeticLoop(benchmark::State& state) {
  GraRecorder program;
  program.setInt(0, 0);
  program.setFloat(0, 1);
  program.setFloat(1, 0.5f);
  program.doLoop();
  program.addFloatReg(0, 1);
  program.mulFloat(0, 0.999f);
  program.addInt(0, 1);
  program.whileInt(0, 2, 10'000'000);
  PlaybackClock clock([] { return std::int64_t(0); });
  std::uint64_t executed = 0;
  std::chrono::duration<double, std::nano> spent{0};
  for (auto _ : state) {
    GlPlayer player(clock);
    const auto t0 = std::chrono::steady_clock::now();
    const PassOutcome outcome = program.playPass(player);
    spent += std::chrono::steady_clock::now() - t0;
    if (!outcome.ok()) state.SkipWithError(passStopText(outcome.stop));
    executed += outcome.executed;
    benchmark::DoNotOptimize(player.floatValue().read(0));
  }
  state.counters["ns_per_instruction"] = spent.count() / double(executed);
  state.counters["instructions"] = double(executed) / double(state.iterations());
}
BENCHMARK(BM_VmArithmeticLoop)->Unit(benchmark::kMillisecond);

}  // namespace
