// The kit's dbtpc gives exported code 3 bytes per pixel, as the player uploads textures.
#include <gtest/gtest.h>

#include <vector>

#include "btpc/btpc.h"
#include "btpc/btpc_encoder.h"
#include "streams/pseudo_read_seek_file.h"
#include "tests/support/saved.h"

using kavelo::test::succeeded;

TEST(KitDbtpc, GreyImagesAreWidenedAndTwoPlanesRefused) {
  const int cols = 5, rows = 3;
  // Sized for two planes; the run with one plane encodes only the first 15 bytes.
  std::vector<unsigned char> grey(cols * rows * 2);
  for (std::size_t k = 0; k < grey.size(); ++k) grey[k] = static_cast<unsigned char>(k * 17);
  for (int planes : {1, 2}) {
    std::vector<unsigned char> stream;
    ASSERT_TRUE(succeeded(kavelo::encodeBtpc(grey.data(), cols, rows, planes, {}, stream, nullptr)));
    PseudoReadSeekFile file(CArrRef<bit8>(stream.data(), nat(stream.size())));
    int nx = 0, ny = 0, bpp = 0;
    unsigned char* data = nullptr;
    const bool ok = dbtpc(file, nx, ny, data, bpp);
    // A refused stream must leave data null, so there is nothing to free on this path.
    if (planes == 2) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(data, nullptr);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(bpp, 3);
    ASSERT_EQ(nx * ny, cols * rows);
    // Each grey value must come back unchanged in the first and last of its pixel's three bytes,
    // so the default encoding has to be lossless.
    for (int k = 0; k < nx * ny; ++k) {
      EXPECT_EQ(data[3 * k], grey[k]);
      EXPECT_EQ(data[3 * k + 2], grey[k]);
    }
    // The caller owns the pixels that dbtpc returns and frees them as an array.
    delete[] data;
  }
}
