// OBJ files to programs: statements, index forms, relative indexes, continuations, polygon
// sizes, and the failures that must name their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "import/mesh_import.h"
#include "import/obj_reader.h"
#include "import_fixture.h"

// GCC 12 sees overlapping copies in string concatenation at -O3 that are not there.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

using kavelo::test::Calls;
using kavelo::test::lightingFrame;
using kavelo::test::TempDir;
using kavelo::test::writeText;

struct Obj {
  TempDir dir;
  ImportResult result;
  Calls log;
  explicit Obj(const std::string& text) {
    const std::string path = dir.file("m.obj");
    writeText(path, text);
    result = importObj(path);
    if (result.ok()) log = kavelo::test::played(*result.program);
  }
  // The calls between newListCompile(1) and endList().
  std::vector<std::string> geometry() const {
    std::vector<std::string> g;
    bool inside = false;
    for (const auto& c : log.calls) {
      if (c == "endList()") break;
      if (inside) g.push_back(c);
      if (c == "newListCompile(1)") inside = true;
    }
    return g;
  }
};

const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 -1\n";

TEST(ImportObj, RecordsTheTriangleProgramWithTheFitAfterPushMatrix) {
  Obj o("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(o.result.ok()) << o.result.failure->detail();
  std::vector<std::string> expected = {"newListCompile(1)",
                                       "beginTriangles()",
                                       "normal3f(0, 0, 1)",
                                       "vertex3f(0, 0, 0)",
                                       "vertex3f(1, 0, 0)",
                                       "vertex3f(0, 1, 0)",
                                       "end()"};
  for (auto& s : lightingFrame({"scale(1.41421354, 1.41421354, 1.41421354)", "translate(-0.5, -0.5, -0)"}))
    expected.push_back(s);
  EXPECT_EQ(o.log.calls, expected);
}

TEST(ImportObj, EmptyOrCommentOnlyFilesAreTheBareFrameWithAWarning) {
  for (const char* text : {"", "# nothing\n# here\n", "v 1 2 3\n"}) {
    Obj o(text);
    ASSERT_TRUE(o.result.ok()) << text;
    std::vector<std::string> expected = {"newListCompile(1)"};
    for (auto& s : lightingFrame()) expected.push_back(s);
    EXPECT_EQ(o.log.calls, expected) << "no fit transform for fewer than two vertices: " << text;
    EXPECT_NE(o.result.warning.find("no faces"), std::string::npos);
  }
}

TEST(ImportObj, StatementsAndIndexForms) {
  struct Case {
    std::string text;
    std::vector<std::string> geometry;
  };
  const std::string tri = "v 0 0 0\nv 1 0 0 7\nvt 0.5 0.5\nv 0 1 0 # w\n";
  const Case cases[] = {
      {tri + "f 1 2 3\n",
       {"beginTriangles()", "normal3f(0, 0, 1)", "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)", "vertex3f(0, 1, 0)",
        "end()"}},
      {kSquare + "f 1//2 2//1 3//2\n",
       {"beginTriangles()", "normal3f(0, 0, -1)", "vertex3f(0, 0, 0)", "normal3f(0, 0, 1)", "vertex3f(1, 0, 0)",
        "normal3f(0, 0, -1)", "vertex3f(1, 1, 0)", "end()"}},
      {kSquare + "f 1/1 2/2 3/3 4/4\n",
       {"beginQuads()", "normal3f(0, 0, 2)", "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)", "vertex3f(1, 1, 0)",
        "vertex3f(0, 1, 0)", "end()"}},
      {kSquare + "f 1/1/1 2/2/1 3/3\n",  // a vertex without a normal: one face normal for all
       {"beginTriangles()", "normal3f(0, 0, 1)", "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)", "vertex3f(1, 1, 0)",
        "end()"}},
      {kSquare + "v 0.5 2 0\nf 1 2 3 5 4\n",
       {"beginPolygon()", "normal3f(0, 0, 3)", "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)", "vertex3f(1, 1, 0)",
        "vertex3f(0.5, 2, 0)", "vertex3f(0, 1, 0)", "end()"}},
      // A blank after the last index ends the face at its own line; the next face is kept.
      {kSquare + "f 1 2 3 \r\nf 1 3 4\t\nf 2 3 4",
       {"beginTriangles()", "normal3f(0, 0, 1)", "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)", "vertex3f(1, 1, 0)", "end()",
        "beginTriangles()", "normal3f(0, 0, 1)", "vertex3f(0, 0, 0)", "vertex3f(1, 1, 0)", "vertex3f(0, 1, 0)", "end()",
        "beginTriangles()", "normal3f(0, 0, 1)", "vertex3f(1, 0, 0)", "vertex3f(1, 1, 0)", "vertex3f(0, 1, 0)",
        "end()"}},
      // Relative indexes in every form, mixed with positive ones.
      {kSquare + "f -4 -3 -2\nf 1//-1 -3//-2 3//2\nf -4/-1/-2 2/1 -2/-1\n", {"beginTriangles()",  "normal3f(0, 0, 1)",
                                                                             "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)",
                                                                             "vertex3f(1, 1, 0)", "end()",
                                                                             "beginTriangles()",  "normal3f(0, 0, -1)",
                                                                             "vertex3f(0, 0, 0)", "normal3f(0, 0, 1)",
                                                                             "vertex3f(1, 0, 0)", "normal3f(0, 0, -1)",
                                                                             "vertex3f(1, 1, 0)", "end()",
                                                                             "beginTriangles()",  "normal3f(0, 0, 1)",
                                                                             "vertex3f(0, 0, 0)", "vertex3f(1, 0, 0)",
                                                                             "vertex3f(1, 1, 0)", "end()"}},
      // A backslash at a line end joins the lines, across CR LF too; leading-point numbers.
      {"v .5 -.5e1 0\\\r\n\nv 1 0 0\nv 0 1 \\\n 0\nf 1 \\\r\n2 3\r\n",
       {"beginTriangles()", "normal3f(0, 0, 5.5)", "vertex3f(0.5, -5, 0)", "vertex3f(1, 0, 0)", "vertex3f(0, 1, 0)",
        "end()"}},
  };
  for (const Case& c : cases) {
    Obj o(c.text);
    ASSERT_TRUE(o.result.ok()) << c.text << "\n" << o.result.failure->detail();
    EXPECT_EQ(o.geometry(), c.geometry) << c.text;
  }
}

std::string polygon(int n) {
  std::string text, face = "f";
  for (int k = 0; k < n; ++k) {
    text += "v " + std::to_string(k) + " " + std::to_string(k % 7) + " 0\n";
    face += " " + std::to_string(k + 1);
  }
  return text + face + "\n";
}

// The polygon above zig-zags (it is not convex): up to 256 corners it is split into its
// n − 2 ears, beyond that it is recorded as it stands, up to the cap.
TEST(ImportObj, PolygonsAreReadUpToTheCap) {
  for (int n : {128, 129, 200, 256, 257, 300}) {
    Obj o(polygon(n));
    ASSERT_TRUE(o.result.ok()) << n;
    const bool split = n <= 256;
    EXPECT_EQ(o.log.count("vertex3f"), split ? 3 * (n - 2) : n) << n;
    EXPECT_EQ(o.log.count(split ? "beginTriangles" : "beginPolygon"), 1) << n;
    EXPECT_EQ(o.result.faceCount, 1u);
  }
  Obj tooLarge(polygon(int(kMaxFaceVertices) + 1));
  ASSERT_FALSE(tooLarge.result.ok());
  EXPECT_NE(tooLarge.result.failure->text.find("more than 65536"), std::string::npos) << tooLarge.result.failure->text;
}

// Slicers write "f 1/ 2/ 3/" and "f 1// 2// 3//": empty texture and normal fields.
TEST(ImportObj, EmptyFieldsAfterASlashAreAccepted) {
  const std::vector<std::string> plain = {"beginTriangles()",  "normal3f(0, 0, 1)", "vertex3f(0, 0, 0)",
                                          "vertex3f(1, 0, 0)", "vertex3f(1, 1, 0)", "end()"};
  for (const char* face : {"f 1/ 2/ 3/\n", "f 1// 2// 3//\n", "f 1/ 2// 3/\r\n", "f 1/\t2/  3/", "f 1/1/ 2/2/ 3/3/\n",
                           "f 1/ 2/ 3/ # comment\n", "f 1 2 3#comment\n"}) {
    Obj o(kSquare + face);
    ASSERT_TRUE(o.result.ok()) << face << ": " << o.result.failure->detail();
    EXPECT_EQ(o.geometry(), plain) << face;
  }
  Obj normals(kSquare + "f 1//1 2// 3//1\nf 1/2/1 2/2/1 3//1\n");  // one corner without a normal: a face normal
  ASSERT_TRUE(normals.result.ok()) << normals.result.failure->detail();
  EXPECT_EQ(normals.log.count("normal3f"), 4);
}

// A face that is not convex is drawn as the file describes it: its ears, in its own winding.
TEST(ImportObj, ConcaveFacesAreSplitIntoTriangles) {
  // An L: the corner (1, 1) is reflex; drawn as a convex polygon it would fill the square.
  const std::string l = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4 5 6\n";
  Obj o(l);
  ASSERT_TRUE(o.result.ok()) << o.result.failure->detail();
  const auto g = o.geometry();
  ASSERT_EQ(g.size(), 3u + 12u);
  EXPECT_EQ(g.front(), "beginTriangles()");
  EXPECT_EQ(g[1], "normal3f(0, 0, 6)");  // twice the area, once for the face
  EXPECT_EQ(g.back(), "end()");
  // Every ear turns the face's way, and together they cover its area (3) exactly once.
  double area = 0;
  for (std::size_t k = 2; k + 3 <= g.size() - 1; k += 3) {
    float x[3], y[3], z;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(std::sscanf(g[k + i].c_str(), "vertex3f(%f, %f, %f)", &x[i], &y[i], &z), 3);
    const double twice = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    EXPECT_GE(twice, 0) << g[k] << g[k + 1] << g[k + 2];
    area += twice / 2;
    // No ear reaches into the notch, whose centre is (1.5, 1.5).
    const double cx = (x[0] + x[1] + x[2]) / 3, cy = (y[0] + y[1] + y[2]) / 3;
    EXPECT_FALSE(cx > 1 && cy > 1) << g[k] << g[k + 1] << g[k + 2];
  }
  EXPECT_DOUBLE_EQ(area, 3.0);

  // With the file's normals each corner of each ear keeps its own.
  Obj withNormals("vn 0 0 1\nvn 0 0 0.5\n" + l.substr(0, l.find('f')) + "f 1//1 2//2 3//1 4//2 5//1 6//2\n");
  ASSERT_TRUE(withNormals.result.ok()) << withNormals.result.failure->detail();
  EXPECT_EQ(withNormals.log.count("normal3f"), 12);
  EXPECT_EQ(withNormals.log.count("beginTriangles"), 1);

  // Convex faces stay as they are recorded: a square, a regular hexagon, a square seen from
  // below (clockwise), and a quad with a corner that goes straight on.
  for (const char* convex :
       {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 4 3 2 1\n",
        "v 2 0 0\nv 1 1.732 0\nv -1 1.732 0\nv -2 0 0\nv -1 -1.732 0\nv 1 -1.732 0\nf 1 2 3 4 5 6\n",
        "v 0 0 0\nv 0 0 1\nv 0 0 2\nv 0 1 1\nf 1 2 3 4\n", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 1 1 0\nf 1 2 3 4\n"}) {
    Obj c(convex);
    ASSERT_TRUE(c.result.ok()) << convex;
    EXPECT_EQ(c.log.count("beginTriangles"), 0) << convex;
  }
  // A star turns one way at every corner but goes round twice: not convex.
  Obj star("v 0 1 0\nv 0.588 -0.809 0\nv -0.951 0.309 0\nv 0.951 0.309 0\nv -0.588 -0.809 0\nf 1 2 3 4 5\n");
  ASSERT_TRUE(star.result.ok()) << star.result.failure->detail();
  EXPECT_EQ(star.log.count("beginTriangles"), 1);
  EXPECT_EQ(star.log.count("vertex3f"), 9);
}

TEST(ImportObj, FailuresNameTheirLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3: vertex index 3 is out of range"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\n# c\nf 1 0 3\n", "line 5: vertex index 0 is out of range"},
      {"vn1 0 0\n", "line 1: \"vn\" must be followed by a blank"},
      {"v 1 2 3\nv 1 2 1e39\n", "line 2: a vertex coordinate cannot be read"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2\n", "line 4: a face needs at least three vertices; this one has 2"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf\t\n", "line 4: a face needs at least three vertices; this one has 0"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 x\n", "line 4: face token \"x\" is not a vertex index"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3x4 \n", "line 4: face token \"3x4\" has an unexpected character"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/2/3/4 2 3\n", "line 4: face token \"1/2/3/4\" has an unexpected character"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/a 2 3\n", "line 4: face token \"1/a\" has an unexpected character"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1,2,3\n", "line 4: face token \"1,2,3\" has an unexpected character"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 -\n", "line 4: face token \"-\" is not a vertex index"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 / 3\n", "line 4: face token \"/\" is not a vertex index"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -1 -2 -4\n", "line 4: relative vertex index -4 points before the first vertex"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//-2 3//1\n", "line 5: relative normal index -2 points"},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1//1 2//1 3//1\n", "line 4: normal index 1 is out of range"},
      {"v 0 0 0\nv", "line 2: the file ends after \"v\""},
      {std::string("\xFE\xFF\0v\0 \0001", 8), "line 1: the file is UTF-16 text"},
      {std::string("\xFF\xFEv\0 \0", 6), "line 1: the file is UTF-16 text"},
  };
  for (const Case& c : cases) {
    Obj o(c.text);
    ASSERT_FALSE(o.result.ok()) << c.text;
    EXPECT_EQ(o.result.failure->detail().substr(0, c.expected.size()), c.expected) << o.result.failure->detail();
  }
}

TEST(ImportObj, AUtf8ByteOrderMarkIsNotAStatement) {
  Obj o("\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(o.result.ok()) << o.result.failure->detail();
  EXPECT_EQ(o.log.count("vertex3f"), 3);
}

}  // namespace
