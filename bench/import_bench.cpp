// Mesh import side by side: Kavelo, assimp (ReadFile with aiProcess_DropNormals |
// aiProcess_JoinIdenticalVertices: a weld on positions, the work Kavelo does) and,
// for OBJ, tinyobjloader, on the same files: large generated meshes (made on first use in the
// build folder by make_large_meshes.py) and the largest real fixtures. Each case also runs once in a
// fresh process to measure its peak resident memory (counter peak_MiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "bench/import_runners.h"

// The probe is spawned with this environment, so it runs under the same variables as the benchmark
// itself.
extern char** environ;

namespace {

using kavelo::bench::Importer;
namespace fs = std::filesystem;

enum class Input { BinaryStl2M, AsciiStl2M, Obj1M, CounterStl, TrayAsciiStl, CapsuleObj };

// In kInputs each entry sets either sample or pattern and leaves the other null. inputPath tests
// sample first and builds a string from pattern only when sample is null, so an entry with both
// null would break it.
struct InputInfo {
  const char* label;
  const char* sample;   // a real sample's file name, or null for a generated one
  const char* pattern;  // suffix of the generated file
};

// Both lookups use at(), so an Input without an entry here throws. The label becomes the middle
// part of the benchmark's name, as in Import/obj-1M-vn/tinyobj.
const std::map<Input, InputInfo> kInputs = {
    {Input::BinaryStl2M, {"binary-stl-2M", nullptr, ".binary.stl"}},
    {Input::AsciiStl2M, {"ascii-stl-2M", nullptr, ".ascii.stl"}},
    {Input::Obj1M, {"obj-1M-vn", nullptr, ".obj"}},
    {Input::CounterStl, {"sample-binary-counter", "stl-binary-zero-header-counter.stl", nullptr}},
    {Input::TrayAsciiStl, {"sample-ascii-tray", "stl-ascii-crlf-tray-bottom.stl", nullptr}},
    {Input::CapsuleObj, {"sample-obj-capsule", "obj-vtn-capsule.obj", nullptr}},
};

// The generated files, made once with the project's generator.
void ensureGenerated() {
  // The check and the generator run at most once per process, also when the generator fails: later
  // calls return at once and the cases without a file are skipped.
  static std::once_flag once;
  std::call_once(once, [] {
    const fs::path dir = KAVELO_IMPORT_BENCH_DATA;
    bool have = fs::exists(dir);
    if (have) {
      int found = 0;
      // rfind with position 0 is a prefix test, and its bool adds 0 or 1. Three matches are
      // expected, one for each generated input; with two, the generator runs again.
      for (const auto& e : fs::directory_iterator(dir)) found += e.path().filename().string().rfind("torus-", 0) == 0;
      have = found >= 3;
    }
    if (have) return;
    const std::string command =
        std::string(KAVELO_PYTHON) + " " + KAVELO_SOURCE_DIR + "/bench/make_large_meshes.py " + dir.string();
    std::fprintf(stderr, "generating the large meshes: %s\n", command.c_str());
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "make_large_meshes.py failed\n");
  });
}

std::string inputPath(Input input) {
  const InputInfo& info = kInputs.at(input);
  if (info.sample) return std::string(KAVELO_MESH_FIXTURES) + "/" + info.sample;
  ensureGenerated();
  for (const auto& e : fs::directory_iterator(KAVELO_IMPORT_BENCH_DATA)) {
    const std::string name = e.path().filename().string();
    const std::string suffix = info.pattern;
    // The name must start with torus- and end with the suffix, with something before the suffix.
    // For .obj, a name that also contains .stl is passed over.
    if (name.rfind("torus-", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        (suffix != ".obj" || name.find(".stl") == std::string::npos))
      return e.path().string();
  }
  // An empty path tells importBenchmark to skip the case.
  return {};
}

// Peak resident memory of one import in a fresh process, in MiB; -1 when it failed.
double peakMiB(Importer importer, const std::string& path) {
  const std::string name = kavelo::bench::importerName(importer);
  char* argv[] = {const_cast<char*>(KAVELO_PEAK_PROBE), const_cast<char*>(name.c_str()),
                  const_cast<char*>(path.c_str()), nullptr};
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The probe's standard output becomes the pipe's write end, and the child drops the read end,
  // which only the parent uses.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  const int spawned = posix_spawn(&pid, KAVELO_PEAK_PROBE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its own write end before reading: while it stays open, read never
  // reports the end of the data and the loop below would hang.
  close(out[1]);
  std::string text;
  char buffer[256];
  // Reads until the probe closes its output, and only then waits for it, so the child can't block
  // on a full pipe. After a failed spawn the loop is never entered and pid is not used.
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  close(out[0]);
  if (spawned != 0) return -1;
  int status = 0;
  // The probe exits with 1 when the import fails and 2 on wrong arguments; both give -1 here, as
  // does death by a signal.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  long long faces = 0;
  long peakKiB = -1;
  // The probe prints three numbers: faces, KiB and milliseconds. Faces is parsed only to reach the
  // second, and the time is ignored.
  if (std::sscanf(text.c_str(), "%lld %ld", &faces, &peakKiB) != 2) return -1;
  return double(peakKiB) / 1024.0;
}

void importBenchmark(benchmark::State& state, Importer importer, Input input) {
  const std::string path = inputPath(input);
  if (path.empty() || !fs::exists(path)) {
    state.SkipWithError("input file missing");
    return;
  }
  // Measured before the loop, so the probe's run stays out of the timing.
  const double peak = peakMiB(importer, path);
  std::int64_t faces = 0;
  for (auto _ : state) {
    faces = kavelo::bench::importOnce(importer, path);
    benchmark::DoNotOptimize(faces);
  }
  if (faces < 0) state.SkipWithError("the import failed");
  state.counters["faces"] = double(faces);
  state.counters["peak_MiB"] = peak;
  state.counters["file_MiB"] = double(fs::file_size(path)) / (1024.0 * 1024.0);
  // The rate counts bytes of the input file, not of the mesh in memory.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(path)));
}

// Initialising this constant registers the cases before main runs. It reads kInputs, which has to
// stay above it, because dynamic initialisation within a file follows the order of definition.
const bool registered = [] {
  struct Case {
    Input input;
    std::vector<Importer> importers;
    int iterations;
  };
  const Case cases[] = {
      {Input::BinaryStl2M, {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp}, 3},
      {Input::AsciiStl2M, {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp}, 2},
      {Input::Obj1M, {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp, Importer::TinyObj}, 3},
      {Input::CounterStl, {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp}, 10},
      {Input::TrayAsciiStl, {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp}, 10},
      {Input::CapsuleObj, {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp, Importer::TinyObj}, 10},
  };
  for (const Case& c : cases)
    for (Importer importer : c.importers) {
      const std::string name =
          std::string("Import/") + kInputs.at(c.input).label + "/" + kavelo::bench::importerName(importer);
      // Wall time is the basis because an import may spread over several threads, whose work the
      // main thread's CPU time would miss.
      benchmark::RegisterBenchmark(name.c_str(), importBenchmark, importer, c.input)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(c.iterations);
    }
  return true;
}();

}  // namespace
