// Pictures against baselines: tests/baselines/NAME.png, compared channel by channel with a
// tolerance and a count of pixels allowed to differ beyond it. When they differ, actual.png and
// diff.png (differing pixels red over a dimmed copy of the picture) are written to
// BUILD/tests/baselines/NAME/ beside the test's output. KAVELO_UPDATE_BASELINES=1 in the
// environment writes the picture as the new baseline instead (scripts/update-baselines.sh).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "png/png_image.h"

namespace kavelo::test {

struct PictureTolerance {
  int channel = 2;          // largest difference of one channel that still counts as equal
  double pixelShare = 0.0;  // share of the pixels that may differ by more
};

// picture: RGB or RGBA (alpha is ignored). baselineDir and outputDir hold NAME.png and NAME/.
::testing::AssertionResult matchesBaseline(const Image& picture, const std::string& name,
                                           const std::string& baselineDir, const std::string& outputDir,
                                           PictureTolerance tolerance = {});

}  // namespace kavelo::test
