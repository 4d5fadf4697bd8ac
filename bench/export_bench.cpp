// The C++ export of a mesh (one normal3f and one vertex3f per corner, as a smoothly shaded import
// gives), in both forms:
//
// - BM_Export/exact, BM_Export/compact: MB of output text per second for 2,000,000 triangles,
//   the file completed and closed (the recorded program is built before the timing).
// - BM_Compile/...: wall time and peak memory (the largest resident set of the compiler's
//   processes) of g++ -O2 -c on the compact export of 1,000,000 triangles, side by side with two
//   hand-written files of the same data and the same loop: the floats as a braced list of float
//   literals (the way one writes such a table by hand), and as a string literal of their bytes
//   (the way the compact form writes them); and g++ -O0 on both forms of the export of 100,000
//   triangles. One run each; they take minutes and several GB, so they run only when asked:
//     KAVELO_BENCH_COMPILE=1 export_bench --benchmark_filter=Compile
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/gra_recorder.h"
#include "export/cpp_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The corners of a bumpy sphere of about `triangles` triangles: normal, then position.
std::vector<float> sphereCorners(int triangles) {
  std::vector<float> corners;
  const int rows = int(std::sqrt(triangles / 2.0));
  const int columns = triangles / (2 * rows);
  corners.reserve(std::size_t(rows) * std::size_t(columns) * 36);
  auto corner = [&](int r, int c) {
    const float theta = 3.14159265f * float(r) / float(rows), phi = 6.2831853f * float(c) / float(columns);
    const float x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
    const float bump = 1 + 0.05f * std::sin(7 * phi) * std::sin(5 * theta);
    corners.insert(corners.end(), {x, y, z, x * bump, y * bump, z * bump});
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      corner(r, c), corner(r + 1, c), corner(r + 1, c + 1);
      corner(r, c), corner(r + 1, c + 1), corner(r, c + 1);
    }
  return corners;
}

std::unique_ptr<GraRecorder> mesh(const std::vector<float>& corners) {
  auto program = std::make_unique<GraRecorder>();
  program->enableLighting();
  program->beginTriangles();
  for (std::size_t k = 0; k < corners.size(); k += 6) {
    program->normal3f(corners[k], corners[k + 1], corners[k + 2]);
    program->vertex3f(corners[k + 3], corners[k + 4], corners[k + 5]);
  }
  program->end();
  return program;
}

fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("kavelo_export_bench_" + std::to_string(::getpid()) + "_" + name);
}

bool exportTo(GraphicInterface& program, const fs::path& path, kavelo::CppForm form, std::string* error) {
  CppWriter writer(path.string(), form);
  program.play(writer);
  const auto failure = writer.close();
  if (!failure) return true;
  *error = failure->text;
  return false;
}

void BM_Export(benchmark::State& state, kavelo::CppForm form) {
  const auto program = mesh(sphereCorners(2'000'000));
  const fs::path path = scratch("mesh.cpp");
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    std::string error;
    if (!exportTo(*program, path, form, &error)) state.SkipWithError(error.c_str());
    bytes = fs::file_size(path);
  }
  state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
  state.counters["MB_per_export"] = double(bytes) / 1e6;
  state.counters["MB_per_s"] =
      benchmark::Counter(double(bytes) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove(path);
}
BENCHMARK_CAPTURE(BM_Export, exact, kavelo::CppForm::Exact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, compact, kavelo::CppForm::Compact)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Compile times ----

// A hand-written file: the corners as one table and a loop that draws them.
void writeHandWritten(const std::vector<float>& corners, const fs::path& path, bool asBytes) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "#include <GL/gl.h>\n#include <string.h>\n\n");
  if (asBytes) {
    std::fprintf(f, "static const char mesh[] =\n\"");
    const auto* bytes = reinterpret_cast<const unsigned char*>(corners.data());
    int line = 0;
    for (std::size_t k = 0; k < corners.size() * 4; ++k) {
      const unsigned char b = bytes[k];
      if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
        std::fputc(b, f);
        line += 1;
      } else {
        std::fprintf(f, "\\%03o", b);
        line += 4;
      }
      if (line >= 120 && k % 4 == 3) {
        std::fputs("\"\n\"", f);
        line = 0;
      }
    }
    std::fprintf(f,
                 "\";\n\nvoid drawMesh()\n{\n\tconst char * p = mesh;\n\tglBegin(GL_TRIANGLES);\n"
                 "\tfor(int k = 0; k < %zu; ++k, p += 24)\n\t{\n\t\tfloat v[6];\n\t\tmemcpy(v, p, sizeof v);\n"
                 "\t\tglNormal3f(v[0], v[1], v[2]);\n\t\tglVertex3f(v[3], v[4], v[5]);\n\t}\n\tglEnd();\n}\n",
                 corners.size() / 6);
  } else {
    std::fprintf(f, "static const float mesh[] = {\n");
    for (std::size_t k = 0; k < corners.size(); ++k)
      std::fprintf(f, "%#.9gf,%s", double(corners[k]), k % 6 == 5 ? "\n" : " ");
    std::fprintf(f,
                 "};\n\nvoid drawMesh()\n{\n\tglBegin(GL_TRIANGLES);\n"
                 "\tfor(int k = 0; k < %zu; ++k)\n\t{\n\t\tglNormal3fv(mesh + 6 * k);\n"
                 "\t\tglVertex3fv(mesh + 6 * k + 3);\n\t}\n\tglEnd();\n}\n",
                 corners.size() / 6);
  }
  std::fclose(f);
}

struct CompileRun {
  bool ok = false;
  double seconds = 0;
  double peakMB = 0;
};

// g++ -c source, timed; the peak is the largest resident set among the compiler's processes.
CompileRun compile(const fs::path& source, const char* optimisation) {
  const std::string compiler = KAVELO_CXX_COMPILER, object = (source.string() + ".o");
  std::vector<std::string> args = {
      compiler,        "-std=c++17", optimisation, "-I" KAVELO_SOURCE_DIR "/host/include", "-I" KAVELO_SOURCE_DIR, "-c",
      source.string(), "-o",         object};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CompileRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMB = double(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  fs::remove(object);
  return run;
}

enum class Source { CompactExport, ExactExport, HandWrittenBytes, HandWrittenFloats };

void BM_Compile(benchmark::State& state, Source kind, int triangles, const char* optimisation) {
  const std::vector<float> corners = sphereCorners(triangles);
  const fs::path path = scratch("compile.cpp");
  if (kind == Source::CompactExport || kind == Source::ExactExport) {
    std::string error;
    const auto form = kind == Source::CompactExport ? kavelo::CppForm::Compact : kavelo::CppForm::Exact;
    if (!exportTo(*mesh(corners), path, form, &error)) state.SkipWithError(error.c_str());
  } else {
    writeHandWritten(corners, path, kind == Source::HandWrittenBytes);
  }
  CompileRun run;
  for (auto _ : state) {
    run = compile(path, optimisation);
    if (!run.ok) state.SkipWithError("the file did not compile");
    state.SetIterationTime(run.seconds);
  }
  state.counters["triangles"] = double(corners.size() / 18);
  state.counters["MB_source"] = double(fs::file_size(path)) / 1e6;
  state.counters["peak_MB"] = run.peakMB;
  fs::remove(path);
}

const bool kCompileBenchmarks = [] {
  if (!std::getenv("KAVELO_BENCH_COMPILE")) return false;
  struct Case {
    const char* name;
    Source kind;
    int triangles;
    const char* optimisation;
  };
  // The exact form only at 100,000 triangles and -O0: at -O2, or larger, g++ does not finish
  // within an hour.
  const Case cases[] = {{"BM_Compile/compact_export/1M/O2", Source::CompactExport, 1'000'000, "-O2"},
                        {"BM_Compile/hand_written_bytes/1M/O2", Source::HandWrittenBytes, 1'000'000, "-O2"},
                        {"BM_Compile/hand_written_floats/1M/O2", Source::HandWrittenFloats, 1'000'000, "-O2"},
                        {"BM_Compile/compact_export/100k/O0", Source::CompactExport, 100'000, "-O0"},
                        {"BM_Compile/exact_export/100k/O0", Source::ExactExport, 100'000, "-O0"}};
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(
        c.name, [c](benchmark::State& state) { BM_Compile(state, c.kind, c.triangles, c.optimisation); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace
