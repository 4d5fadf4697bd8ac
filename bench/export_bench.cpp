// Exporting a mesh as C++ (one normal3f and one vertex3f per corner, as a smoothly shaded import
// gives), in MB of text per second, file completion included; and the time g++ takes to compile
// the export of a 100,000-triangle mesh at -O0 and -O2 (one run each, compile only):
//   KAVELO_BENCH_COMPILE=1 export_bench --benchmark_filter=Compile
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/gra_recorder.h"
#include "export/cpp_writer.h"

namespace {

namespace fs = std::filesystem;

// A bumpy sphere of about `triangles` triangles.
std::unique_ptr<GraRecorder> mesh(int triangles) {
  auto program = std::make_unique<GraRecorder>();
  program->enableLighting();
  program->beginTriangles();
  const int rows = int(std::sqrt(triangles / 2.0));
  const int columns = triangles / (2 * rows);
  auto corner = [&](int r, int c) {
    const float theta = 3.14159265f * float(r) / float(rows), phi = 6.2831853f * float(c) / float(columns);
    const float x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
    const float bump = 1 + 0.05f * std::sin(7 * phi) * std::sin(5 * theta);
    program->normal3f(x, y, z);
    program->vertex3f(x * bump, y * bump, z * bump);
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      corner(r, c), corner(r + 1, c), corner(r + 1, c + 1);
      corner(r, c), corner(r + 1, c + 1), corner(r, c + 1);
    }
  program->end();
  return program;
}

fs::path scratch(const char* name) {
  return fs::temp_directory_path() / ("kavelo_export_bench_" + std::to_string(::getpid()) + "_" + name);
}

void BM_ExportTriangles(benchmark::State& state) {
  const auto program = mesh(int(state.range(0)));
  const fs::path path = scratch("mesh.cpp");
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    CppWriter writer(path.string());
    program->play(writer);
    if (!writer.close()) state.SkipWithError(writer.errorText().c_str());
    bytes = fs::file_size(path);
  }
  state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
  state.counters["MB_per_export"] = double(bytes) / 1e6;
  fs::remove(path);
}
BENCHMARK(BM_ExportTriangles)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileExport(benchmark::State& state, const char* optimisation) {
  const auto program = mesh(100'000);
  const fs::path path = scratch("compile.cpp"), object = scratch("compile.o");
  {
    CppWriter writer(path.string());
    program->play(writer);
    writer.close();
  }
  const std::string command = std::string(KAVELO_CXX_COMPILER) + " -std=c++17 " + optimisation + " -I" KAVELO_SOURCE_DIR
                              "/host/include -I" KAVELO_SOURCE_DIR " -c " + path.string() + " -o " + object.string();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("the export did not compile");
  state.counters["MB_source"] = double(fs::file_size(path)) / 1e6;
  fs::remove(path);
  fs::remove(object);
}
// The compiles take about a minute (-O0) and well over an hour (-O2): they run only when
// KAVELO_BENCH_COMPILE is set.
const bool kCompileBenchmarks = [] {
  if (!std::getenv("KAVELO_BENCH_COMPILE")) return false;
  for (const char* optimisation : {"-O0", "-O2"})
    benchmark::RegisterBenchmark((std::string("BM_CompileExport/") + (optimisation + 1)).c_str(),
                                 [optimisation](benchmark::State& state) { BM_CompileExport(state, optimisation); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  return true;
}();

}  // namespace
