// The real meshes other tools wrote: each imports with the facet or face count its file holds.
#include <gtest/gtest.h>

#include <string>

#include "import/mesh_import.h"
#include "import_fixture.h"

namespace {

using kavelo::test::meshFixture;

// One fixture and its expected outcome. A count of 0 or more must match exactly and the import
// must give no warning; a negative count turns the entry into an expected failure.
struct Sample {
  const char* name;
  long faces;  // -1: the import fails
  // Looked at only when faces is negative, and then searched for inside the failure's detail, so a
  // distinctive part of the text is enough.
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

// These are faces as the file writes them, not triangles: obj-polygon-66.obj counts 1 however many
// corners its polygon has.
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
    {"obj-negative-vt-relative-sphere.obj", 120},
    {"obj-no-final-newline-box.obj", 6},
    {"obj-number-formats.obj", 1},
    {"obj-leading-dot-numbers.obj", 1},
    {"obj-zero-index.obj", -1, "vertex index 0 is out of range"},
    {"obj-vertex-w-component.obj", 6},
    {"obj-utf16be-box.obj", -1, "the file is UTF-16 text"},
    {"obj-vt-quads-spot.obj", 2928},
    {"obj-ring-with-slit.obj", 1},
};

// The ASSERT macros return from this helper alone, so after a bad sample the caller's loop still
// goes on to the next one. They also require the helper to return void.
void expectSample(const Sample& s, const ImportResult& r, long faces) {
  if (s.faces < 0) {
    ASSERT_FALSE(r.ok()) << s.name;
    EXPECT_NE(r.failure->detail().find(s.failure), std::string::npos) << s.name << ": " << r.failure->detail();
    return;
  }
  ASSERT_TRUE(r.ok()) << s.name << ": " << r.failure->detail();
  EXPECT_EQ(faces, s.faces) << s.name;
  EXPECT_TRUE(r.warning.empty()) << s.name;
}

TEST(Samples, EveryStlImportsWithItsFacetCount) {
  for (const Sample& s : kStlSamples) {
    for (bool flat : {false, true}) {
      ImportResult r = importStl(meshFixture(s.name), flat);
      long faces = 0;
      // The facets follow one another in a single triangle block, so blocks cannot be counted;
      // three vertices make one facet. The program is played only after a successful import, and a
      // failed one leaves faces at 0, which expectSample then ignores.
      if (r.ok()) faces = kavelo::test::played(*r.program, false).count("vertex3f") / 3;
      expectSample(s, r, faces);
    }
  }
}

TEST(Samples, EveryObjImportsWithItsFaceCount) {
  for (const Sample& s : kObjSamples) {
    ImportResult r = importObj(meshFixture(s.name));
    long faces = 0;
    if (r.ok()) {
      auto log = kavelo::test::played(*r.program, false);
      // Each face is a block of its own, whichever kind of block it gets. A concave face cut into
      // ears is still one beginTriangles block and so counts once.
      faces = log.count("beginTriangles") + log.count("beginQuads") + log.count("beginPolygon");
    }
    expectSample(s, r, faces);
  }
}

// A large plain scan-like mesh: "v x y z" and "f a b c" only, 80,000 triangles on a grid.
TEST(Samples, ALargePlainObjImportsEveryFace) {
  kavelo::test::TempDir dir;
  const std::string path = dir.file("plain.obj");
  constexpr int kSide = 201;  // 200 × 200 cells, two triangles each
  std::string text;
  char line[96];
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // The height takes one of eleven steps from 0 to 0.5, which keeps the grid from being flat.
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.05 * ((x * 7 + y * 3) % 11));
      text += line;
    }
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      // OBJ indices start at 1 and the vertices were written row by row. The first cell gives a =
      // 1, b = 2, c = 202, d = 203, hence the faces 1 2 203 and 1 203 202.
      const int a = y * kSide + x + 1, b = a + 1, c = a + kSide, d = c + 1;
      std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
      text += line;
    }
  kavelo::test::writeText(path, text);
  ImportResult r = importObj(path);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(kavelo::test::played(*r.program, false).count("beginTriangles"), 80000);
}

TEST(Samples, ContinuedFacesKeepAllTheirVertices) {
  ImportResult r = importObj(meshFixture("obj-crlf-line-continuation-wallhole.obj"));
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  // Corners per face, in file order; a face that is not convex is a block of its n − 2 ears.
  std::vector<int> sizes;
  // Runs parallel to sizes: true where the block is made of separate triangles, whose vertex count
  // is not yet the corner count.
  std::vector<bool> split;
  auto log = kavelo::test::played(*r.program);
  for (const auto& c : log.calls) {
    if (c.rfind("begin", 0) == 0) {
      sizes.push_back(0);
      split.push_back(c == "beginTriangles()");
    }
    if (c.rfind("vertex3f", 0) == 0) ++sizes.back();
  }
  // Turns ear vertices back into corners: 11 corners are drawn as 9 ears with 27 vertices, and 27
  // / 3 + 2 = 11. A plain triangle comes out right too, 3 / 3 + 2 = 3.
  for (std::size_t k = 0; k < sizes.size(); ++k)
    if (split[k]) sizes[k] = sizes[k] / 3 + 2;
  int eleven = 0, eight = 0;
  for (int n : sizes) {
    eleven += n == 11;
    eight += n == 8;
  }
  // A face that lost the vertices after a line continuation would show fewer corners and drop out
  // of these tallies.
  EXPECT_GE(eleven, 2);
  EXPECT_GE(eight, 1);
}

}  // namespace
