// STL parsing and welding: ASCII grammar, binary records, counts the file cannot hold, and
// the vertex numbering of the collector.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "import/mesh_collector.h"
#include "streams/pseudo_read_seek_file.h"

namespace {

// An in-memory file for the readers. The file is built from data's buffer, so data must be
// declared first: members are initialised in the order of declaration, not in that of the
// initialiser list.
struct Bytes {
  std::vector<bit8> data;
  PseudoReadSeekFile file;
  explicit Bytes(std::vector<bit8> d) : data(std::move(d)), file(CArrRef<bit8>(data.data(), nat(data.size()))) {}
  explicit Bytes(const std::string& s) : Bytes(std::vector<bit8>(s.begin(), s.end())) {}
};

std::string facetText(const char* normal, const char* a, const char* b, const char* c, const char* eol = "\n") {
  std::string e = eol;
  return std::string("  facet normal ") + normal + e + "    outer loop" + e + "      vertex " + a + e +
         "      vertex " + b + e + "      vertex " + c + e + "    endloop" + e + "  endfacet" + e;
}

std::string triangleSolid(const char* eol = "\n") {
  return std::string("solid tri") + eol + facetText("0 0 1", "0 0 0", "1 0 0", "0 1 0", eol) + "endsolid tri" + eol;
}

// Everything one ASCII load hands back. The name is not terminated, so nameText depends on
// nameLength and may be called only after a load has set it.
struct Loaded {
  bool ok;
  TriMesh mesh;
  std::int32_t nameLength = -1;
  bit8 name[80];
  kavelo::Failure failure;
  std::string nameText() const { return std::string(reinterpret_cast<const char*>(name), std::size_t(nameLength)); }
};

void loadAscii(const std::string& text, Loaded& out) {
  Bytes b(text);
  out.ok = loadAsciiStl(b.file, out.nameLength, out.name, out.mesh, &out.failure);
}

// A sink that logs calls, to see that a failing solid reaches nobody.
struct LogSink final : IStlSink {
  std::vector<std::string> calls;
  // Logs the length of the name and the announced facet count, not the name itself.
  void beginSolid(std::int32_t n, const bit8*, nat count) override {
    calls.push_back("begin " + std::to_string(n) + " " + std::to_string(count));
  }
  void addFacet(nat k, const Vec3f&, const Vec3f&, const Vec3f&, const Vec3f&) override {
    calls.push_back("facet " + std::to_string(k));
  }
  void endSolid() override { calls.push_back("end"); }
};

TEST(AsciiStl, ReadsOneTriangleWithCrLfAndKeepsTheCarriageReturnInTheName) {
  for (const char* eol : {"\n", "\r\n"}) {
    Loaded l;
    loadAscii(triangleSolid(eol), l);
    ASSERT_TRUE(l.ok) << l.failure.text;
    // The name runs up to the line feed, so with CR LF line ends the carriage return is its last
    // character.
    EXPECT_EQ(l.nameText(), std::string("tri") + (eol[0] == '\r' ? "\r" : ""));
    ASSERT_EQ(l.mesh.vertices.size(), 3u);
    ASSERT_EQ(l.mesh.facets.size(), 1u);
    const TriFacet& f = l.mesh.facets[0];
    EXPECT_EQ(f.i0, 0u);
    EXPECT_EQ(f.i1, 1u);
    EXPECT_EQ(f.i2, 2u);
    EXPECT_EQ(f.normal.z, 1.0f);
    EXPECT_EQ(l.mesh.vertices[1].x, 1.0f);
  }
}

TEST(AsciiStl, GrammarCases) {
  const std::string facet = facetText("0 0 1", "0 0 0", "1 0 0", "0 1 0");
  struct Case {
    std::string text;
    bool ok;
    std::uint64_t failLine;  // 0: not checked
  };
  const Case cases[] = {
      {"  solid x\n" + facet + "endsolid x\n", true, 0},
      {"solid x\n" + facet + "endsolid", true, 0},        // no line feed at the very end
      {"solid x\n" + facet + "endsolid x\n\n", true, 0},  // an empty line after endsolid
      {"solid x\r\n\r\n" + facet + "\r\n\n \t\n" + facet + "\nendsolid\r\n \r\n", true, 0},  // empty lines between
      {"solid\n" + facet + "endsolid\n", true, 0},  // no name: the facet is not taken for one
      {"solid x\nendsolid x\n", false, 0},          // no facets at all
      {"solid x\n  facet normal 0,0,1\n" + facet.substr(facet.find("    outer")) + "endsolid\n", true, 0},
      {"solid x\n  facetnormal 0 0 1\n" + facet.substr(facet.find("    outer")) + "endsolid\n", true, 0},
      {"solid x\n" + facet.substr(0, facet.find("    endloop")) + "      vertex 0 0 1\n" +
           facet.substr(facet.find("    endloop")) + "endsolid\n",
       false, 7},  // four vertex lines
      {"solid x\n  facet normal 0 0 1e39\n" + facet.substr(facet.find("    outer")) + "endsolid\n", false, 2},
      {"solid x\n  facet normal 0 0 nope\n" + facet.substr(facet.find("    outer")) + "endsolid\n", false, 2},
      {"solid x\n  facet normal 0 0 1\n    outer loop\n      vertex 0 nan 0\n", false, 4},  // only normals may be NaN
      {"solid x\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n\n", false, 6},  // the file ends
      {"", false, 0},
      {"\n\n", false, 0},
      {"Solid x\n" + facet + "endsolid\n", true, 0},
      {"SOLID X\n  FACET NORMAL 0 0 1\n    OUTER LOOP\n      VERTEX 0 0 0\n      Vertex 1 0 0\n      VERTEX 0 1 0\n"
       "    ENDLOOP\n  ENDFACET\nENDSOLID X\n",
       true, 0},
      {"solid x\n  facet nOrMaL 0 0 1\n" + facet.substr(facet.find("    outer")) + "EndSolid\n", true, 0},
  };
  for (const Case& c : cases) {
    Loaded l;
    loadAscii(c.text, l);
    EXPECT_EQ(l.ok, c.ok) << c.text;
    // Each failure must carry a text, even where the line is not checked.
    if (!c.ok) {
      EXPECT_FALSE(l.failure.text.empty()) << c.text;
    }
    if (c.failLine) {
      EXPECT_EQ(l.failure.place, kavelo::Place::line(std::uint64_t(c.failLine))) << c.text << l.failure.text;
    }
  }
}

// CAD programs write "nan" (or "inf") where they have no normal: the word is read as such a
// float, and the mesh builder then uses the facet's winding.
TEST(AsciiStl, NonFiniteNormalWordsAreRead) {
  struct Case {
    const char* normal;
    bool nan;
    float infinity;  // 0: finite
  };
  const Case cases[] = {
      {"nan nan nan", true, 0},     {"NaN -nan NAN", true, 0},           {"-nan 0 0", true, 0},
      {"inf 0 0", false, INFINITY}, {"-Infinity 0 0", false, -INFINITY}, {"+inf 1 1", false, INFINITY},
      {"  \t nan 0 0", true, 0}};
  for (const Case& c : cases) {
    Loaded l;
    loadAscii("solid x\n" + facetText(c.normal, "0 0 0", "1 0 0", "0 1 0") + "endsolid\n", l);
    ASSERT_TRUE(l.ok) << c.normal << ": " << l.failure.text;
    const float x = l.mesh.facets[0].normal.x;
    if (c.nan) {
      EXPECT_TRUE(std::isnan(x)) << c.normal;
    } else {
      // Infinities of the same sign compare equal, so this checks the sign as well. A NaN equals
      // nothing, itself included, hence the separate branch above.
      EXPECT_EQ(x, c.infinity) << c.normal;
    }
    EXPECT_EQ(l.mesh.vertices.size(), 3u);
  }
}

TEST(AsciiStl, EverySolidReachesTheMeshAndEmptySolidsAreSkipped) {
  const std::string a = "solid a\n" + facetText("0 0 1", "0 0 0", "1 0 0", "0 1 0") + "endsolid a\n";
  const std::string b = "solid b\n" + facetText("0 0 1", "1 0 0", "0 1 0", "1 1 0") +
                        facetText("0 0 1", "5 0 0", "6 0 0", "5 1 0") + "endsolid b\n";
  Loaded l;
  loadAscii(a + "solid empty\nendsolid empty\n" + b, l);
  ASSERT_TRUE(l.ok) << l.failure.text;
  ASSERT_EQ(l.mesh.facets.size(), 3u);
  // Welded across solids: (1,0,0) and (0,1,0) of the second solid are vertices 1 and 2.
  EXPECT_EQ(l.mesh.vertices.size(), 7u);
  // The solids are numbered as one mesh: the first gives vertices 0 to 2, the second adds (1, 1,
  // 0) as 3 and then three new corners from 4 on, seven in all.
  EXPECT_EQ(l.mesh.facets[1].i0, 1u);
  EXPECT_EQ(l.mesh.facets[1].i1, 2u);
  EXPECT_EQ(l.mesh.facets[1].i2, 3u);
  EXPECT_EQ(l.mesh.facets[2].i0, 4u);
  // The name left at the end is that of the last solid with facets; the empty one between did not
  // stop the load.
  EXPECT_EQ(l.nameText(), "b");
}

TEST(AsciiStl, AFailingSolidIsNeverReportedToTheSink) {
  const std::string good = "solid a\n" + facetText("0 0 1", "0 0 0", "1 0 0", "0 1 0") + "endsolid a\n";
  Bytes b(good + "solid b\n" + facetText("0 0 1", "0 0 0", "1 0 x", "0 1 0") + "endsolid b\n");
  LogSink sink;
  EXPECT_FALSE(readAsciiStl(b.file, sink));
  // Solid b fails only at its second vertex, yet not even its begin is logged. A solid therefore
  // has to be parsed to its end before the sink hears of it, whereas solid a, already complete,
  // stays reported.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin 1 1", "facet 0", "end"}));
}

// Like the file format, 80 header bytes, a little-endian count and 50 bytes for each facet. The
// header text is copied without a length check, so it must not exceed 80 characters; the rest
// stays zero.
std::vector<bit8> binaryStl(nat count, const std::vector<std::vector<float>>& facets, const char* header = "") {
  std::vector<bit8> out(80, 0);
  std::memcpy(out.data(), header, std::strlen(header));
  for (int k = 0; k < 4; ++k) out.push_back(bit8(count >> (8 * k)));
  for (const auto& f : facets) {
    for (float v : f) {
      const nat bits = std::bit_cast<nat>(v);
      for (int k = 0; k < 4; ++k) out.push_back(bit8(bits >> (8 * k)));
    }
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

const std::vector<float> kTriangle = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};

TEST(BinaryStl, ReadsRecordsAndIgnoresTrailingBytes) {
  // The second facet reuses (1, 0, 0) and (0, 1, 0), so its first two indices are 1 and 2 and only
  // (1, 1, 0) is new.
  std::vector<bit8> data = binaryStl(2, {kTriangle, {0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0}}, "solid but binary");
  data.push_back(0x5A);
  Bytes b(data);
  TriMesh mesh;
  std::int32_t n;
  bit8 name[80];
  ASSERT_TRUE(loadBinaryStl(b.file, n, name, mesh));
  // A binary file has no separate name: all 80 header bytes are handed over as the name, padding
  // included.
  EXPECT_EQ(n, 80);
  EXPECT_EQ(std::memcmp(name, "solid but binary", 16), 0);
  ASSERT_EQ(mesh.facets.size(), 2u);
  EXPECT_EQ(mesh.vertices.size(), 4u);  // a shared edge welds
  EXPECT_EQ(mesh.facets[1].i0, 1u);
  EXPECT_EQ(mesh.facets[1].i1, 2u);
  EXPECT_EQ(mesh.facets[1].i2, 3u);
}

TEST(BinaryStl, CountsAgainstTheData) {
  {
    Bytes b(binaryStl(0, {}));
    TriMesh mesh;
    std::int32_t n;
    bit8 name[80];
    ASSERT_TRUE(loadBinaryStl(b.file, n, name, mesh));
    EXPECT_EQ(mesh.facets.size(), 0u);
    EXPECT_EQ(mesh.vertices.size(), 0u);
  }
  // The file holds one facet, so each count is too large. 0x80000000 records of 50 bytes make a
  // product that wraps to 0 in 32 bits, so the size must be compared in a wider type or by
  // division.
  for (nat count : {2u, 0xFFFFFFFFu, 0x80000000u}) {
    Bytes b(binaryStl(count, {kTriangle}));
    LogSink sink;
    kavelo::Failure failure;
    EXPECT_FALSE(readBinaryStl(b.file, sink, &failure)) << count;
    EXPECT_TRUE(sink.calls.empty()) << "nothing may be sized from a count the file cannot hold";
    EXPECT_NE(failure.text.find("holds only 1"), std::string::npos) << failure.text;
  }
  // One byte short of the 84 that header and count need.
  Bytes shortHeader(std::vector<bit8>(83, 0));
  LogSink sink;
  EXPECT_FALSE(readBinaryStl(shortHeader.file, sink));
}

// A stream without seeking cannot tell its length: the records must still be there before
// anything is sized from the count.
struct ReadOnly final : IReadFile {
  PseudoReadSeekFile& inner;
  explicit ReadOnly(PseudoReadSeekFile& f) : inner(f) {}
  nat read(void* d, nat size, nat count) override { return inner.read(d, size, count); }
  bool getByte(bit8* out) override { return inner.getByte(out); }
};

TEST(BinaryStl, UnseekableStreamsAreCheckedBeforeTheSinkHearsTheCount) {
  Bytes truncated(binaryStl(0xFFFFFFF0u, {kTriangle, kTriangle}));
  ReadOnly r(truncated.file);
  LogSink sink;
  kavelo::Failure failure;
  EXPECT_FALSE(readBinaryStl(r, sink, &failure));
  EXPECT_TRUE(sink.calls.empty());
  // Two whole records are present, and counting from 0 the first missing one is facet 2. The sink
  // stays empty although those two could be read.
  EXPECT_EQ(failure.place, kavelo::Place::facet(2));
  Bytes whole(binaryStl(2, {kTriangle, kTriangle}));
  ReadOnly w(whole.file);
  // The same sink can be used again because the failed read left it empty, so the log below
  // belongs to this read alone.
  EXPECT_TRUE(readBinaryStl(w, sink));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin 80 2", "facet 0", "facet 1", "end"}));
}

TEST(MeshCollector, WeldsOnBitPatternsInOrderOfFirstAppearance) {
  TriMesh mesh;
  std::int32_t n;
  MeshCollector c(&n, nullptr, &mesh);
  c.beginSolid(3, reinterpret_cast<const bit8*>("abc"), 2);
  EXPECT_EQ(n, 0) << "no name buffer: length 0";
  // zero and negZero are equal under == but differ in the sign bit, so comparing floats by value
  // would merge them.
  const Vec3f zero{0, 0, 0}, negZero{-0.0f, 0, 0}, x{1, 0, 0};
  const float nan = std::bit_cast<float>(0x7FC00001u);
  const Vec3f odd{nan, 0, 0};
  // The arguments are the index, the normal and three corners; the normal takes no vertex number.
  // Facet 0 numbers x, zero and negZero as 0, 1 and 2, and facet 1 then adds only the NaN vertex,
  // as 3.
  c.addFacet(0, zero, x, zero, negZero);
  c.addFacet(1, zero, odd, x, odd);
  c.endSolid();
  ASSERT_EQ(mesh.vertices.size(), 4u);  // 0 and −0 differ; a NaN equals the same NaN
  EXPECT_EQ(mesh.facets[0].i0, 0u);
  EXPECT_EQ(mesh.facets[0].i1, 1u);
  EXPECT_EQ(mesh.facets[0].i2, 2u);
  EXPECT_EQ(mesh.facets[1].i0, 3u);
  EXPECT_EQ(mesh.facets[1].i1, 0u);
  EXPECT_EQ(mesh.facets[1].i2, 3u);
}

TEST(MeshCollector, SearchesLinearlyBelowSixtyFacets) {
  // The two counts on either side of the switch from linear search to the weld table.
  for (nat count : {59u, 60u}) {
    TriMesh mesh;
    std::int32_t n;
    MeshCollector c(&n, nullptr, &mesh);
    c.beginSolid(0, nullptr, count);
    EXPECT_EQ(c.usesWeldTable(), count == 60);
    // Both ways number the same vertices the same.
    for (nat k = 0; k < count; ++k) {
      // A fan along the x axis around one top vertex. The first facet numbers its corners 0, 1 and
      // 2, and each later one adds only its b, as k + 2.
      const Vec3f a{float(k), 0, 0}, b{float(k + 1), 0, 0}, top{0, 1, 0};
      c.addFacet(k, top, a, b, top);
    }
    c.endSolid();
    EXPECT_EQ(mesh.vertices.size(), count + 2);
    // The last facet's a is the b of the facet before it: with 59 facets k is 58, and the index is
    // 57 + 2 = 59.
    EXPECT_EQ(mesh.facets[count - 1].i0, count - 1 + (count > 1 ? 1 : 0));
    EXPECT_EQ(mesh.facets[count - 1].i2, 2u);
  }
}

TEST(MeshCollector, VerticesWithEqualBitSumsDoNotMakeWeldingQuadratic) {
  // Every vertex below has the same sum of its three bit patterns; a table keyed on that sum
  // would put them all in one chain.
  const nat facets = 100000;
  TriMesh mesh;
  std::int32_t n;
  MeshCollector c(&n, nullptr, &mesh);
  c.beginSolid(0, nullptr, facets);
  const auto start = std::chrono::steady_clock::now();
  for (nat k = 0; k < facets; ++k) {
    // Counting x's bits up while y's go down keeps the sum constant and each vertex distinct. The
    // largest i is 299,999, well below 0x400000, so both values stay finite, between 1 and 1.5.
    auto v = [](nat i) {
      return Vec3f{std::bit_cast<float>(0x3F800000u + i), std::bit_cast<float>(0x3F800000u + 0x400000u - i), 1.0f};
    };
    c.addFacet(k, {0, 0, 1}, v(3 * k), v(3 * k + 1), v(3 * k + 2));
  }
  c.endSolid();
  EXPECT_EQ(mesh.vertices.size(), 3 * facets);
  // A single chain of 300,000 vertices would need about 45 billion comparisons, far more than this
  // limit allows, while a table that spreads them has time to spare.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
