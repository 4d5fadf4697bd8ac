// STL files to programs: the exact recorded sequence in both shading modes, the normals, and
// what a failed import says.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "import/mesh_import.h"
#include "import_fixture.h"

namespace {

using kavelo::test::Calls;
using kavelo::test::lightingFrame;
using kavelo::test::TempDir;
using kavelo::test::writeText;

// The normal has length 5 while the winding's has length 1, so a recorded normal shows which of
// the two was used. Later tests search this text for "0 0 5" and "vertex 1 0 0" and replace what
// they find, so both must stay.
const char* kTriangle =
    "solid t\n facet normal 0 0 5\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
    "  endloop\n endfacet\nendsolid t\n";

// Wraps the given geometry in the frame the unit triangle gets. Its box is 1 × 1 × 0 with a
// diagonal of √2, so the scale is 2 / √2, and the centre (0.5, 0.5, 0) is moved to the origin,
// which leaves a −0 in z. Four calls come before the geometry, which is why other tests find the
// first normal at index 4.
std::vector<std::string> expectedTriangle(const std::vector<std::string>& geometry) {
  std::vector<std::string> p = {"newListCompile(1)", "scale(1.41421354, 1.41421354, 1.41421354)",
                                "translate(-0.5, -0.5, -0)", "beginTriangles()"};
  p.insert(p.end(), geometry.begin(), geometry.end());
  p.push_back("end()");
  for (auto& s : lightingFrame()) p.push_back(s);
  return p;
}

// Flat mode records one normal for the facet, smooth mode one before each vertex. The smooth
// normals come from the winding, so the file's length of 5 does not appear in them.
TEST(ImportStl, RecordsTheOneTriangleProgramInBothModes) {
  TempDir dir;
  const std::string path = dir.file("t.stl");
  writeText(path, kTriangle);
  ImportResult flat = importStl(path, true);
  ASSERT_TRUE(flat.ok()) << flat.failure->detail();
  EXPECT_EQ(kavelo::test::played(*flat.program).calls,
            expectedTriangle({"normal3f(0, 0, 5)", "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)", "vertex3f(0, 1, 0)"}));
  ImportResult smooth = importStl(path, false);
  ASSERT_TRUE(smooth.ok());
  EXPECT_EQ(kavelo::test::played(*smooth.program).calls,
            expectedTriangle({"normal3f(0, 0, 1)", "vertex3f(0, 0, 0)", "normal3f(0, 0, 1)", "vertex3f(1, 0, 0)",
                              "normal3f(0, 0, 1)", "vertex3f(0, 1, 0)"}));
  EXPECT_TRUE(smooth.warning.empty());
}

// Builds a binary STL: 80 header bytes, the count, then for each facet 12 floats (normal, then
// three corners) and two attribute bytes. The count is written as given and not checked against
// the facets, so a test can announce more than the file holds.
std::string binaryStl(nat count, const std::vector<std::vector<float>>& facets) {
  std::string out(80, ' ');
  for (int k = 0; k < 4; ++k) out.push_back(char(count >> (8 * k)));
  for (const auto& f : facets) {
    for (float v : f) {
      // Shifting the bits out lowest byte first gives the little-endian order of the format on any
      // host.
      const nat bits = std::bit_cast<nat>(v);
      for (int k = 0; k < 4; ++k) out.push_back(char(bits >> (8 * k)));
    }
    out += std::string(2, '\0');
  }
  return out;
}

TEST(ImportStl, AnEmptyBinaryMeshIsTheBareFrameWithAWarning) {
  TempDir dir;
  const std::string path = dir.file("empty.stl");
  writeText(path, binaryStl(0, {}));
  ImportResult r = importStl(path, false);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  // Without vertices there is no box to fit, so neither scale nor translate is recorded, but the
  // empty triangle block is.
  std::vector<std::string> expected = {"newListCompile(1)", "beginTriangles()", "end()"};
  for (auto& s : lightingFrame()) expected.push_back(s);
  EXPECT_EQ(kavelo::test::played(*r.program).calls, expected);
  EXPECT_NE(r.warning.find("no facets"), std::string::npos);
}

TEST(ImportStl, SharedVerticesGetTheSumOfTheirFaces) {
  // Two triangles over the unit square: one lies in z = 0, the other tilted up.
  TempDir dir;
  const std::string path = dir.file("two.stl");
  writeText(path, binaryStl(2, {{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 0, 2, 0, 0, 2, 2, 2, 0, 2, 0}}));
  ImportResult smooth = importStl(path, false);
  ASSERT_TRUE(smooth.ok());
  Calls log = kavelo::test::played(*smooth.program);
  // Face vectors b × a: (0,0,4) and (−4,−4,4); vertices 1 (2,0,0) and 2 (0,2,0) are shared.
  const std::vector<std::string> geometry(log.calls.begin() + 4, log.calls.begin() + 16);
  // The sums are recorded without being normalised: the shared corners get (0, 0, 4) + (−4, −4, 4)
  // = (−4, −4, 8), while the corner that only one facet uses keeps that facet's vector. The 12
  // calls are two facets of three normal and vertex pairs.
  EXPECT_EQ(geometry, (std::vector<std::string>{"normal3f(0, 0, 4)", "vertex3f(0, 0, 0)", "normal3f(-4, -4, 8)",
                                                "vertex3f(2, 0, 0)", "normal3f(-4, -4, 8)", "vertex3f(0, 2, 0)",
                                                "normal3f(-4, -4, 8)", "vertex3f(2, 0, 0)", "normal3f(-4, -4, 4)",
                                                "vertex3f(2, 2, 2)", "normal3f(-4, -4, 8)", "vertex3f(0, 2, 0)"}));
}

// Flat shading draws a facet with the file's normal, unless the file gives none (zero, NaN,
// infinite) or one pointing against the facet's winding: then with the winding's, (0, −0, 1)
// for the counter-clockwise triangle (0,0,0), (1,0,0), (0,1,0).
TEST(ImportStl, FlatUsesTheWindingWhereTheFileHasNoUsableNormal) {
  struct Case {
    const char* normal;
    const char* recorded;
  };
  // What decides is the sign of the dot product with the winding (0, 0, 1): "1 0 0" gives 0 and is
  // kept, "0.3 0.3 -0.01" gives −0.01 and is replaced.
  const Case cases[] = {
      {"0 0 5", "normal3f(0, 0, 5)"},      // the file's, as it stands
      {"0.5 0 1", "normal3f(0.5, 0, 1)"},  // tilted, but on the winding's side
      {"1 0 0", "normal3f(1, 0, 0)"},      // across the winding: not against it
      {"0 0 0", "normal3f(0, -0, 1)"},     // zero
      {"0 0 -1", "normal3f(0, -0, 1)"},    // against the winding
      {"0.3 0.3 -0.01", "normal3f(0, -0, 1)"}, {"nan nan nan", "normal3f(0, -0, 1)"},
      {"0 0 inf", "normal3f(0, -0, 1)"},       {"-inf 0 1", "normal3f(0, -0, 1)"},
  };
  TempDir dir;
  const std::string path = dir.file("t.stl");
  for (const Case& c : cases) {
    std::string text = kTriangle;
    text.replace(text.find("0 0 5"), 5, c.normal);
    writeText(path, text);
    for (bool flat : {true, false}) {
      ImportResult r = importStl(path, flat);
      ASSERT_TRUE(r.ok()) << c.normal << ": " << r.failure->detail();
      const Calls log = kavelo::test::played(*r.program);
      if (flat) {
        EXPECT_EQ(log.calls[4], c.recorded) << c.normal;
        // One normal for the whole facet; smooth mode would record three.
        EXPECT_EQ(log.count("normal3f"), 1);
      } else {
        EXPECT_EQ(log.calls[4], "normal3f(0, 0, 1)") << "smooth shading ignores the file: " << c.normal;
      }
    }
  }
  // A binary file of zero normals: two facets, two winding normals (a face vector b × a each).
  writeText(path, binaryStl(2, {{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 0, 2, 0, 0, 2, 2, 2, 0, 2, 0}}));
  ImportResult flat = importStl(path, true);
  ASSERT_TRUE(flat.ok());
  const Calls log = kavelo::test::played(*flat.program);
  EXPECT_EQ(log.calls[4], "normal3f(0, -0, 4)");
  // A flat facet takes four calls, a normal and three vertices, so the second normal is at 4 + 4.
  // Its edges from the first corner are (0, 2, 2) and (−2, 2, 0), whose cross product is (−4, −4,
  // 4).
  EXPECT_EQ(log.calls[8], "normal3f(-4, -4, 4)");
}

TEST(ImportStl, FailuresNameTheLineOrTheFacet) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string expected;
  };
  std::string broken = kTriangle;
  // The changed vertex stands on the fifth line of kTriangle, the line the first case expects to
  // be named.
  broken.replace(broken.find("vertex 1 0 0"), 12, "vertex 1 0 q");
  const Case cases[] = {
      {broken, "line 5: not a valid ASCII STL file: a number cannot be read"},
      {binaryStl(3, {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}}),
       "not a valid binary STL file: the header announces 3 facets"},
      {"solid x\nendsolid x\n", "not a valid ASCII STL file: the file holds no facet"},
      {"", "not a valid ASCII STL file: the file is empty"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("bad.stl");
    writeText(path, c.bytes);
    ImportResult r = importStl(path, false);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.failure->detail().find(c.expected), std::string::npos) << r.failure->detail();
    // The message leads with the path and a colon, while the detail checked above is searched for
    // the reason alone.
    EXPECT_EQ(r.failure->message().substr(0, path.size() + 2), path + ": ");
  }
  // This name is never written in the directory, so the import fails on opening, which has a kind
  // of its own.
  ImportResult missing = importStl(dir.file("missing.stl"), true);
  EXPECT_FALSE(missing.ok());
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->kind, kavelo::FailureKind::CannotOpen);
}

TEST(ImportStl, ReportsProgressUpToOne) {
  TempDir dir;
  const std::string path = dir.file("t.stl");
  writeText(path, kTriangle);
  std::vector<double> seen;
  // The callback fills seen during the import. Equal neighbours are allowed below, a step back is
  // not, and the last value must be exactly 1.
  ImportResult r = importStl(path, false, [&](double f) { seen.push_back(f); });
  ASSERT_TRUE(r.ok());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LE(seen[k - 1], seen[k]);
}

}  // namespace
