// STL files past the size the import reads on several threads, made from the input: ASCII text
// repeated (bare, or between a solid's first and last lines) or spliced into valid facets, and
// binary records repeated or laid over valid ones under a facet count that mostly agrees with
// the length. Each is imported on one thread and on several; the programs and the failures must
// be the same.
//
// Input: a shape byte, a thread byte (which thread counts; for binary files also the bytes
// after the last record and the size), six bytes of splice places, then the bytes themselves.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/parallel_differential.h"

namespace {

using namespace kavelo::fuzz;

// Facets of a grid whose corners are shared by up to six of them, in a few spellings.
const std::string& asciiFiller() {
  static const std::string text = [] {
    std::string out = "solid filler\n";
    char line[160];
    for (int f = 0; out.size() < kParallelBytes + 4096; ++f) {
      const int i = f / 2 % 60, j = f / 120, half = f % 2;
      const int c[3][2] = {{i, j}, {i + 1, j + half}, {i + half, j + 1}};
      out += f % 7 ? "facet normal 0 0 1\n outer loop\n" : "  FACET NORMAL 0e0 -0 1.0\r\n\touter  loop\r\n";
      for (const auto& p : c) {
        std::snprintf(line, sizeof line, f % 3 ? "  vertex %g %g %g\n" : "  vertex %.8e %.1f %.3e\n", double(p[0] - 30),
                      double(p[1]), double(p[0] * p[1] % 7) * 0.25);
        out += line;
      }
      out += " endloop\nendfacet\n";
      if (f % 1000 == 999) out += "endsolid filler\nsolid next\n";
    }
    return out + "endsolid filler\n";
  }();
  return text;
}

void putWord(std::string& out, std::size_t at, std::uint32_t w) {
  for (int k = 0; k < 4; ++k) out[at + k] = char(w >> (8 * k));
}

// Records of a grid, some corners at -0 beside +0.
std::string binaryRecords(std::size_t count) {
  std::string out(count * 50, '\0');
  for (std::size_t f = 0; f < count; ++f) {
    const int i = int(f / 2 % 90), j = int(f / 180), half = int(f % 2);
    const float z = (i + j) % 13 == 0 ? -0.0f : float((i * j) % 5);
    const float r[12] = {0,
                         0,
                         f % 4 ? 1.0f : 0.0f,
                         float(i),
                         float(j),
                         z,
                         float(i + 1),
                         float(j + half),
                         z,
                         float(i + half),
                         float(j + 1),
                         z};
    for (int k = 0; k < 12; ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, &r[k], 4);
      putWord(out, f * 50 + std::size_t(k) * 4, bits);
    }
  }
  return out;
}

// Facets from which the program is recorded on several threads too (a binary file of 3.3 MB).
constexpr std::size_t kParallelRecordFacets = 1 << 16;

std::string binaryFile(std::uint8_t shape, std::uint8_t threads, const std::uint8_t* places, const std::uint8_t* data,
                       std::size_t size, bool overlay) {
  // Mostly just past the threshold; for one input in eight, enough facets to record in parallel.
  const std::size_t count =
      (threads & 0x70) == 0x70 ? kParallelRecordFacets + (threads & 3) : (kParallelBytes - 84 + 49) / 50;
  std::string records;
  if (overlay) {
    records = binaryRecords(count);
    std::size_t at[3];
    for (int k = 0; k < 3; ++k) at[k] = std::size_t(places[2 * k] | places[2 * k + 1] << 8) * records.size() >> 16;
    for (std::size_t a : at) std::memcpy(records.data() + a, data, std::min(size, records.size() - a));
  } else {
    records.resize(count * 50);
    for (std::size_t k = 0; k < records.size(); k += size)
      std::memcpy(records.data() + k, data, std::min(size, records.size() - k));
  }
  std::string out(84, ' ');
  const std::string header = (shape >> 4) == 15 ? "solid but binary" : "binary fuzz";
  out.replace(0, header.size(), header);
  // The count agrees with the length for most inputs; otherwise one more, one fewer, or none.
  std::uint32_t announced = std::uint32_t(count);
  switch (shape >> 4) {
    case 12: announced += 1; break;
    case 13: announced -= 1; break;
    case 14: announced = 0; break;
    default: break;
  }
  putWord(out, 80, announced);
  out += records;
  out.append(std::size_t(threads >> 2) % 3, '\x7f');  // bytes after the last record
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  if (!splitInput(data, size, in)) return 0;
  const bool flat = in.shape & 8;
  std::string file;
  switch (in.shape % 8 % 5) {
    case 0: file = repeatedPast("", in.bytes, in.size, ""); break;
    case 1: file = repeatedPast("solid fuzz\n", in.bytes, in.size, "endsolid fuzz\n"); break;
    case 2:
      file = splicedInto(asciiFiller(), in.places, std::string(reinterpret_cast<const char*>(in.bytes), in.size));
      break;
    case 3: file = binaryFile(in.shape, in.threads, in.places, in.bytes, in.size, false); break;
    default: file = binaryFile(in.shape, in.threads, in.places, in.bytes, in.size, true); break;
  }
  // The readers that take one facet after the other against the mapped reading on one thread and
  // on the counts the thread byte chooses.
  QuietMessages quiet;
  InputFile input(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), ".stl");
  const ImportOutcome one = outcomeOf([&] { return importStlOneByOne(input.path(), flat); }, true);
  trapUnlessSame(one, outcomeOf([&] { return importStl(input.path(), flat, {}, 1); }, true));
  for (unsigned t : threadCounts(in.threads))
    trapUnlessSame(one, outcomeOf([&] { return importStl(input.path(), flat, {}, t); }, true));
  return 0;
}
