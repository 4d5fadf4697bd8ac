// The interpreter, the file loader and the recorder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "core/null_target.h"

namespace {

std::atomic<long> allocations{0};

// A mix of the instructions that scenes are made of.
void recordMix(GraphicInterface& target, long count) {
  std::mt19937 random(1);
  for (long k = 0; k < count; ++k) {
    switch (random() % 8) {
      case 0: target.vertex3f(1, 2, 3); break;
      case 1: target.normal3f(0, 0, 1); break;
      case 2: target.color3f(1, 0.5f, 0); break;
      case 3: target.texCoord2f(0.5f, 0.5f); break;
      case 4: target.addFloatReg(1, 2); break;
      case 5: target.lightDiffuse(0, 1, 1, 1, 1); break;
      case 6: target.beginTriangles(); break;
      default: target.end(); break;
    }
  }
}

// The same instructions in the order scenes use them: primitives of normals, texture
// coordinates and vertices, with colour, register and light changes between them.
void recordSceneOrder(GraphicInterface& target, long count) {
  std::mt19937 random(1);
  long k = 0;
  while (k < count) {
    switch (random() % 4) {
      case 0:
        target.color3f(1, 0.5f, 0);
        ++k;
        break;
      case 1:
        target.addFloatReg(1, 2);
        ++k;
        break;
      case 2:
        target.lightDiffuse(0, 1, 1, 1, 1);
        ++k;
        break;
      default: break;
    }
    target.beginTriangles();
    int triangles = 1 + int(random() % 4);
    for (int t = 0; t < 3 * triangles; ++t) {
      target.normal3f(0, 0, 1);
      target.texCoord2f(0.5f, 0.5f);
      target.vertex3f(1, 2, 3);
    }
    target.end();
    k += 2 + 9 * triangles;
  }
}

// The same primitives without chance: a colour, then two triangles of normals, texture
// coordinates and vertices. The processor then predicts every next instruction, so the figure
// is the dispatch and the calls alone, without the branches that a scene's choices mispredict.
void recordRegularOrder(GraphicInterface& target, long count) {
  for (long k = 0; k < count; k += 21) {
    target.color3f(1, 0.5f, 0);
    target.beginTriangles();
    for (int t = 0; t < 6; ++t) {
      target.normal3f(0, 0, 1);
      target.texCoord2f(0.5f, 0.5f);
      target.vertex3f(1, 2, 3);
    }
    target.end();
  }
}

class WordsProgram final : public GraphicInterface {
 public:
  std::vector<nat> words;
  Position programStart() override { return words.data(); }
  Position programEnd() override { return words.data() + words.size(); }
};

// Gathers the words a writer would store, for an in-memory program.
class Gather final : public kavelo::InstructionEncoder {
 public:
  std::vector<nat>* out;
  explicit Gather(std::vector<nat>* o) : out(o) {}

 protected:
  void instruction(const nat* w, nat n) override { out->insert(out->end(), w, w + n); }
  void payloadInstruction(const kavelo::PayloadInstruction&) override {}
};

constexpr long kInstructions = 10'000'000;

// Random order: the worst case for branch prediction.
void BM_PlayIntoNullTarget(benchmark::State& state) {
  WordsProgram program;
  Gather gather(&program.words);
  if (state.range(0) == 0)
    recordMix(gather, kInstructions);
  else if (state.range(0) == 1)
    recordSceneOrder(gather, kInstructions);
  else
    recordRegularOrder(gather, kInstructions);
  kavelo::NullTarget target;
  long allocationsDuring = 0;
  for (auto _ : state) {
    long before = allocations.load();
    benchmark::DoNotOptimize(program.play(target));
    allocationsDuring += allocations.load() - before;
  }
  state.SetItemsProcessed(state.iterations() * kInstructions);
  state.counters["ns_per_instruction"] = benchmark::Counter(double(state.iterations() * kInstructions),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_pass"] = double(allocationsDuring) / double(state.iterations());
}
// scene_order 0: random order, 1: scene order, 2: the regular order.
BENCHMARK(BM_PlayIntoNullTarget)->ArgName("scene_order")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The yardstick of the play benchmarks: the calls of the regular order made by compiled code
// through the interface, as an exported scene makes them. No interpreter can call for less.
void BM_NullTargetCallsAlone(benchmark::State& state) {
  kavelo::NullTarget null;
  GraphicInterface* target = &null;
  benchmark::DoNotOptimize(target);  // the type stays unknown: every call is virtual
  for (auto _ : state) {
    recordRegularOrder(*target, kInstructions);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_instruction"] = benchmark::Counter(double(state.iterations() * kInstructions),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NullTargetCallsAlone)->Unit(benchmark::kMillisecond);

void BM_RecordInstructions(benchmark::State& state) {
  for (auto _ : state) {
    GraRecorder recorder;
    recordMix(recorder, kInstructions);
    benchmark::DoNotOptimize(recorder.programEnd());
  }
  state.counters["ns_per_instruction"] = benchmark::Counter(double(state.iterations() * kInstructions),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordInstructions)->Unit(benchmark::kMillisecond);

void BM_PlayRecorded(benchmark::State& state) {
  GraRecorder recorder;
  recordMix(recorder, kInstructions);
  kavelo::NullTarget target;
  for (auto _ : state) benchmark::DoNotOptimize(recorder.play(target));
  state.counters["ns_per_instruction"] = benchmark::Counter(double(state.iterations() * kInstructions),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayRecorded)->Unit(benchmark::kMillisecond);

// A 100 MB program file, written once.
const std::string& bigFile() {
  static std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "kavelo-bench-100mb.gra").string();
    GraRecorder recorder;
    recordMix(recorder, 7'000'000);  // about 100 MB of words
    GraWriter writer(p, "Kavelo");
    recorder.play(writer);
    if (const auto failure = writer.close()) std::fprintf(stderr, "%s\n", failure->message().c_str());
    return p;
  }();
  return path;
}

void BM_LoadGraFile(benchmark::State& state) {
  const std::string& path = bigFile();
  const auto bytes = std::filesystem::file_size(path);
  for (auto _ : state) {
    GraFile file(path, nullptr);
    benchmark::DoNotOptimize(file.wordCount());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_LoadGraFile)->Unit(benchmark::kMillisecond);

// The yardstick: the same file into memory with one read.
void BM_ReadFileOnce(benchmark::State& state) {
  const std::string& path = bigFile();
  const auto bytes = std::filesystem::file_size(path);
  for (auto _ : state) {
    std::unique_ptr<char[]> buffer(new char[bytes]);
    int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    while (got < bytes) {
      ssize_t n = ::read(fd, buffer.get() + got, bytes - got);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
