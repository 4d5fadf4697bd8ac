// OBJ files past the size the import reads on several threads, made from the input: the text
// repeated (bare, after a grid of vertices and normals, or each time after a vertex of its own)
// or spliced into valid vertices and faces. Each is imported on one thread and on several; the
// programs, laid out in the same blocks, and the failures must be the same.
//
// Input: a shape byte, a thread byte, six bytes of splice places, then the bytes themselves.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/parallel_differential.h"

namespace {

using namespace kavelo::fuzz;

// A grid of vertices, with a normal for every other one, whose faces follow row by row.
const std::string& objFiller() {
  static const std::string text = [] {
    std::string out = "# filler\no grid\n";
    char line[160];
    const int side = 100;
    int normals = 0;
    for (int i = 0; out.size() < kParallelBytes + 4096; ++i) {
      for (int j = 0; j < side; ++j) {
        std::snprintf(line, sizeof line, j % 3 ? "v %d %d %g\n" : "v %d.5 -%d.25 %.7e\r\n", i, j,
                      double(i * j % 11) * 0.1);
        out += line;
        if (j % 2 == 0) {
          out += "vn 0 0.5 1\n";
          ++normals;
        }
      }
      if (i == 0) continue;
      for (int j = 0; j + 1 < side; ++j) {
        const int a = (i - 1) * side + j + 1, b = a + 1, c = b + side, d = a + side;
        if (j % 4 == 0)
          std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, b, c, d);
        else if (j % 4 == 1)
          std::snprintf(line, sizeof line, "f %d//%d %d//-1 %d//%d\n", a, 1 + j % normals, b, c, normals);
        else if (j % 4 == 2)
          std::snprintf(line, sizeof line, "f -%d -%d -%d\n", side, side - 1, 1);
        else
          std::snprintf(line, sizeof line, "f %d/1 %d/2 \\\n %d/3 %d/4\n", a, c, b, d);  // crossed, continued
        out += line;
      }
    }
    return out;
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in;
  if (!splitInput(data, size, in)) return 0;
  const std::string text(reinterpret_cast<const char*>(in.bytes), in.size);
  std::string file;
  switch (in.shape % 4) {
    case 0: file = repeatedPast("", in.bytes, in.size, ""); break;
    case 1: {
      std::string head = "o head\n";
      char line[64];
      for (int k = 0; k < 64; ++k) {
        std::snprintf(line, sizeof line, "v %d %d %d\nvn 0 %d 1\n", k % 8, k / 8, k % 3, k % 2);
        head += line;
      }
      file = repeatedPast(head, in.bytes, in.size, "");
      break;
    }
    case 2: file = splicedInto(objFiller(), in.places, text); break;
    default: {
      const std::string each = "v 1 2 3\n" + text;
      file = repeatedPast("", reinterpret_cast<const std::uint8_t*>(each.data()), each.size(), "");
      break;
    }
  }
  trapUnlessEveryThreadCountAgrees(file, ".obj", in.threads,
                                   [](const std::string& path, unsigned t) { return importObj(path, {}, t); });
  return 0;
}
