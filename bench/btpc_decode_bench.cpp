// Decoding a 1024 x 1024 three-plane image: btpc lossless and lossy against libpng reading the
// same source pixels from a PNG. The image is made here: smooth photo-like shading plus noise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "btpc/btpc.h"
#include "btpc/btpc_encoder.h"
#include "png/png_image.h"
#include "streams/pseudo_read_seek_file.h"

namespace {

constexpr int kSide = 1024;

std::vector<unsigned char> photoLike() {
  // The fixed seed repeats the same image from run to run, so timings and stream sizes stay
  // comparable.
  std::mt19937 rng(1234);
  std::normal_distribution<double> grain(0.0, 3.0);
  std::vector<unsigned char> px(std::size_t(kSide) * kSide * 3);
  for (int j = 0; j < kSide; ++j)
    for (int k = 0; k < kSide; ++k) {
      const double x = k / double(kSide), y = j / double(kSide);
      const double shade = 0.5 + 0.25 * std::sin(6.0 * x + 2.0 * std::sin(5.0 * y)) + 0.2 * std::cos(9.0 * y * x);
      const double object = std::exp(-40.0 * ((x - 0.6) * (x - 0.6) + (y - 0.4) * (y - 0.4)));
      for (int p = 0; p < 3; ++p) {
        // The planes differ in gain, 0.7, 0.85 and 1.0: with shade 0.5, no object and no grain
        // they get 89, 108 and 128 after rounding.
        const double v = 255.0 * (shade * (0.7 + 0.15 * p) + 0.35 * object * (p == 1 ? 0.2 : 1.0)) + grain(rng);
        // Bright spots plus grain can leave 0 to 255, and an unclamped 260 would wrap to 4 in the
        // cast.
        px[(std::size_t(j) * kSide + k) * 3 + std::size_t(p)] = (unsigned char)std::lround(std::clamp(v, 0.0, 255.0));
      }
    }
  return px;
}

// Built on the first call and then shared, so both codecs work on identical pixels.
const std::vector<unsigned char>& source() {
  static const std::vector<unsigned char> px = photoLike();
  return px;
}

std::vector<unsigned char> btpcStream(bool lossy) {
  kavelo::BtpcEncodeOptions o;
  o.levels = 6;
  // Lossy: finer steps at the coarse levels, where errors spread furthest.
  o.quantizers = lossy ? std::vector<int>{1, 1, 2, 2, 3, 3, 4, 5, 6, 8, 8, 10} : std::vector<int>{};
  std::vector<unsigned char> stream;
  // encodeBtpc gives a true result on failure, the opposite of dbtpc below.
  if (kavelo::encodeBtpc(source().data(), kSide, kSide, 3, o, stream, nullptr)) std::abort();
  return stream;
}

// Encoding happens once before the loop, so only decoding is timed.
void decodeBtpc(benchmark::State& state, bool lossy) {
  const std::vector<unsigned char> stream = btpcStream(lossy);
  for (auto _ : state) {
    // A new file object per iteration starts reading at the beginning of the stream again.
    PseudoReadSeekFile file(CArrRef<bit8>(stream.data(), nat(stream.size())));
    int nx, ny, bpp;
    unsigned char* data = nullptr;
    if (!dbtpc(file, nx, ny, data, bpp)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(data);
    // The caller owns the decoded buffer. It starts as nullptr, so this stays harmless if a failed
    // decode never set it.
    delete[] data;
  }
  // Each iteration counts 1.048576 megapixels, and kIsRate divides the total by the measured time:
  // 10 ms per decode reads as about 105.
  state.counters["MP"] =
      benchmark::Counter(double(kSide) * kSide / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(stream.size());
}

void BM_BtpcLossless(benchmark::State& state) { decodeBtpc(state, false); }
void BM_BtpcLossy(benchmark::State& state) { decodeBtpc(state, true); }

void BM_LibpngSamePixels(benchmark::State& state) {
  kavelo::Image image{kSide, kSide, 3, source()};
  std::vector<unsigned char> png;
  if (kavelo::encodePng(image, png)) std::abort();
  for (auto _ : state) {
    // Declared inside the loop so that allocating and freeing the pixels is timed here too, as in
    // decodeBtpc.
    kavelo::Image back;
    if (kavelo::readPngMemory(png.data(), png.size(), back)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(back.pixels.data());
  }
  state.counters["MP"] =
      benchmark::Counter(double(kSide) * kSide / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(png.size());
}

BENCHMARK(BM_BtpcLossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BtpcLossy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSamePixels)->Unit(benchmark::kMillisecond);

}  // namespace
