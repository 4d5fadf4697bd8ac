// The program inspector's index: opening a 6 M-instruction program (one writing pass that keeps
// every instruction's words), formatting the lines a screen shows, and a find that reads every line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/gra_file.h"
#include "core/gra_writer.h"
#include "inspect/program_index.h"

namespace {

constexpr long kInstructions = 6'000'000;

// A mesh as an import records it: triangles of normal and vertex, in one file.
const std::string& meshFile() {
  static const std::string path = [] {
    const std::string name = (std::filesystem::temp_directory_path() / "kavelo-inspect-bench.gra").string();
    GraWriter writer(name, "Kavelo");
    writer.beginTriangles();
    for (long k = 0; k + 2 < kInstructions; k += 2) {
      writer.normal3f(0, 0, 1);
      writer.vertex3f(float(k), float(k) * 0.5f, 1.25f);
    }
    writer.end();
    if (const auto failure = writer.close()) std::fprintf(stderr, "%s\n", failure->message().c_str());
    return name;
  }();
  return path;
}

void BM_IndexSixMillionInstructions(benchmark::State& state) {
  GraFile file(meshFile(), nullptr);
  for (auto _ : state) {
    kavelo::ProgramIndex index(file);
    benchmark::DoNotOptimize(index.size());
  }
  state.counters["instructions"] = double(kavelo::ProgramIndex(file).size());
}
BENCHMARK(BM_IndexSixMillionInstructions)->Unit(benchmark::kMillisecond);

// What one screen of the listing costs: 60 lines formatted.
void BM_FormatAScreen(benchmark::State& state) {
  GraFile file(meshFile(), nullptr);
  const kavelo::ProgramIndex index(file);
  std::size_t row = 0;
  for (auto _ : state) {
    for (int k = 0; k < 60; ++k) benchmark::DoNotOptimize(index.line((row + std::size_t(k)) % index.size()));
    row += 60;
  }
}
BENCHMARK(BM_FormatAScreen)->Unit(benchmark::kMicrosecond);

void BM_FindThroughEveryLine(benchmark::State& state) {
  GraFile file(meshFile(), nullptr);
  const kavelo::ProgramIndex index(file);
  for (auto _ : state) benchmark::DoNotOptimize(index.find("no such text", 0));
}
BENCHMARK(BM_FindThroughEveryLine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
