// Writes small btpc streams (grey and colour, every level count up to 4, lossless and lossy,
// colour differences full and reduced) into DIR/btpc, and .gra programs that upload some of
// them as textures into DIR/gra. Usage: make_btpc_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "btpc/btpc_encoder.h"
#include "core/gra_writer.h"

namespace {

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A gradient with a checker on it: both smooth and sharp regions for the predictor.
std::vector<unsigned char> picture(int cols, int rows, int planes) {
  std::vector<unsigned char> p(std::size_t(cols) * rows * planes);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < planes; ++c)
        p[(std::size_t(y) * cols + x) * planes + c] =
            (unsigned char)(x * 16 + y * 8 + c * 50 + (((x / 2 + y / 2) & 1) ? 60 : 0));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_btpc_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Seed {
    const char* name;
    int cols, rows, planes;
    kavelo::BtpcEncodeOptions options;
  };
  std::vector<Seed> seeds = {
      {"grey-1x1-l0", 1, 1, 1, {0, {}, false, false, -1}},
      {"grey-5x3-l1", 5, 3, 1, {1, {}, false, false, -1}},
      {"grey-8x8-l2", 8, 8, 1, {2, {}, false, false, -1}},
      {"grey-9x7-l3-q4", 9, 7, 1, {3, kavelo::uniformQuantizers(3, 4), false, false, -1}},
      {"grey-16x16-l4-m200", 16, 16, 1, {4, {}, false, false, 255}},
      {"rgb-8x8-l2", 8, 8, 3, {2, {}, false, false, -1}},
      {"yuv-8x8-l3", 8, 8, 3, {3, {}, true, false, -1}},
      {"yuv-reduced-12x6-l2", 12, 6, 3, {2, {}, true, true, -1}},
      {"yuv-lossy-16x8-l4", 16, 8, 3, {4, kavelo::uniformQuantizers(4, 9), true, true, -1}},
  };
  int status = 0;
  for (const Seed& s : seeds) {
    std::vector<unsigned char> stream;
    if (const auto failure = kavelo::encodeBtpc(picture(s.cols, s.rows, s.planes).data(), s.cols, s.rows, s.planes,
                                                s.options, stream, nullptr)) {
      std::fprintf(stderr, "%s: %s\n", s.name, failure->text.c_str());
      status = 1;
      continue;
    }
    if (!writeFile(dir + "/btpc/" + s.name + ".btpc", stream)) status = 1;
    // The same stream uploaded as a texture and drawn on a quad.
    GraWriter program(dir + "/gra/texture-" + s.name + ".gra", "");
    program.genTexturesReg(1, 0);
    program.bindTextureReg(0);
    program.buildMipmapsBtpc(std::int32_t(stream.size()), stream.data());
    program.enableTexture2D();
    program.beginQuads();
    program.texCoord2f(0, 0);
    program.vertex2f(-1, -1);
    program.texCoord2f(1, 1);
    program.vertex2f(1, 1);
    program.end();
    if (program.close()) status = 1;
  }
  return status;
}
