// The real meshes other tools wrote: each imports with the facet or face count its file holds.
#include <gtest/gtest.h>

#include <string>

#include "import/mesh_import.h"
#include "import_fixture.h"

namespace {

using kavelo::test::samplePath;

struct Sample {
  const char* name;
  long faces;  // -1: the import fails
  const char* failure = "";
};

const Sample kStlSamples[] = {
    {"stl-ascii-crlf-cube-pro2stl.stl", 12},
    {"stl-ascii-crlf-tray-bottom.stl", 4520},
    {"stl-ascii-crlf-two-solids-multibody.stl", 32},
    {"stl-ascii-two-solids-exponents.stl", 24},
    {"stl-ascii-solid-then-empty-solid.stl", 1},
    {"stl-ascii-empty-solid-only.stl", -1, "the file holds no facet"},
    {"stl-ascii-spider.stl", 1368},
    {"stl-ascii-tab-name-sphere-with-hole.stl", 285},
    {"stl-ascii-quoted-name-bwb.stl", 4464},
    {"stl-ascii-utf8-name-moon.stl", 116},
    {"stl-binary-solid-header-rear-case.stl", 18808},
    {"stl-binary-solid-header-torus.stl", 8700},
    {"stl-binary-solid-header-trailing-byte-halfdonut.stl", 288},
    {"stl-binary-spider.stl", 1368},
    {"stl-binary-3dsmax.stl", 2000},
    {"stl-binary-color-header-xyz-cube.stl", 260},
    {"stl-binary-zero-header-counter.stl", 83750},
};

const Sample kObjSamples[] = {
    {"obj-vn-fandisk.obj", 5750},
    {"obj-crlf-vn-groups.obj", 2308},
    {"obj-crlf-trailing-blank-cube.obj", 12},
    {"obj-vtn-capsule.obj", 10200},
    {"obj-vtn-groups-materials-spider.obj", 1368},
    {"obj-polygons-rabbit.obj", 678},
    {"obj-crlf-quads-quadknot.obj", 1440},
    {"obj-crlf-line-continuation-wallhole.obj", 13},
    {"obj-polygon-66.obj", 1},
    {"obj-polygon-936-longline.obj", 6},
    {"obj-negative-mixed-cornell-box.obj", 18},
    {"obj-negative-vtn-quads.obj", 6},
    {"obj-negative-vt-bunny10k.obj", 9999},
    {"obj-no-final-newline-box.obj", 6},
    {"obj-number-formats.obj", 1},
    {"obj-leading-dot-numbers.obj", 1},
    {"obj-zero-index.obj", -1, "vertex index 0 is out of range"},
    {"obj-vertex-w-component.obj", 6},
    {"obj-utf16be-box.obj", -1, "the file is UTF-16 text"},
    {"obj-vt-quads-spot.obj", 2928},
    {"obj-stanford-bunny.obj", 69451},
};

void expectSample(const Sample& s, const ImportResult& r, long faces) {
  if (s.faces < 0) {
    EXPECT_FALSE(r.ok()) << s.name;
    EXPECT_NE(r.failureText().find(s.failure), std::string::npos) << s.name << ": " << r.failureText();
    return;
  }
  ASSERT_TRUE(r.ok()) << s.name << ": " << r.failureText();
  EXPECT_EQ(faces, s.faces) << s.name;
  EXPECT_TRUE(r.warning.empty()) << s.name;
}

TEST(Samples, EveryStlImportsWithItsFacetCount) {
  for (const Sample& s : kStlSamples) {
    for (bool flat : {false, true}) {
      ImportResult r = importStl(samplePath(s.name), flat);
      long faces = 0;
      if (r.ok()) faces = kavelo::test::played(*r.program, false).count("vertex3f") / 3;
      expectSample(s, r, faces);
    }
  }
}

TEST(Samples, EveryObjImportsWithItsFaceCount) {
  for (const Sample& s : kObjSamples) {
    ImportResult r = importObj(samplePath(s.name));
    long faces = 0;
    if (r.ok()) {
      auto log = kavelo::test::played(*r.program, false);
      faces = log.count("beginTriangles") + log.count("beginQuads") + log.count("beginPolygon");
    }
    expectSample(s, r, faces);
  }
}

TEST(Samples, ContinuedFacesKeepAllTheirVertices) {
  ImportResult r = importObj(samplePath("obj-crlf-line-continuation-wallhole.obj"));
  ASSERT_TRUE(r.ok()) << r.failureText();
  // Vertices per face, in file order.
  std::vector<int> sizes;
  auto log = kavelo::test::played(*r.program);
  for (const auto& c : log.calls) {
    if (c.rfind("begin", 0) == 0) sizes.push_back(0);
    if (c.rfind("vertex3f", 0) == 0) ++sizes.back();
  }
  int eleven = 0, eight = 0;
  for (int n : sizes) {
    eleven += n == 11;
    eight += n == 8;
  }
  EXPECT_GE(eleven, 2);
  EXPECT_GE(eight, 1);
}

}  // namespace
