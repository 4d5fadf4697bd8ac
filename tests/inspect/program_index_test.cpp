// The program index behind the viewer's inspector: its lines are the listing's lines, its word
// offsets place the positions a pass reports, and find and the counts see every instruction.
#include <gtest/gtest.h>

#include <sstream>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/listing.h"
#include "core/operation_info.h"
#include "inspect/program_index.h"
#include "support/test_support.h"

namespace kavelo::test {
namespace {

const char* const kListing =
    "clearColor 0 0 0.2 1\n"
    "label\n"
    "clockToInt 0\n"
    "ifInt 0 5 100\n"
    "clearColorBuffer\n"
    "endIf\n"
    "buildMipmaps 1 1 0a0b0c\n"
    "loadFloatArray 2 3 0.5 -1 inf\n"
    "beginTriangles\n"
    "vertex3f 1 2 3\n"
    "end\n";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void record(const char* listing, GraRecorder& program) {
  const auto failure = parseListing(listing, program);
  EXPECT_FALSE(failure) << failure->text;
}

TEST(ProgramIndex, LinesAreTheListingLines) {
  GraRecorder program;
  record(kListing, program);
  const ProgramIndex index(program);
  const std::vector<std::string> want = linesOf(kListing);
  ASSERT_EQ(index.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(index.line(k), want[k]) << k;
  EXPECT_TRUE(index.indexingOutcome().ok());
  EXPECT_EQ(index.line(6, 10), "buildMipma...");
  EXPECT_EQ(index.opcode(6), kOp_buildMipmaps);
  EXPECT_EQ(index.opcode(9), kOp_vertex3f);
  EXPECT_EQ(index.counts()[kOp_clearColor], 1u);
  ASSERT_EQ(index.textures().size(), 1u);
  EXPECT_EQ(index.textures()[0].instruction, 6u);
  EXPECT_FALSE(index.textures()[0].btpc);
  EXPECT_EQ(index.textures()[0].bytes, (std::vector<std::uint8_t>{10, 11, 12}));
}

// In a file, positions map to instructions through their word offsets: the resume point after
// the label, and where a pass stopped at a cut-short instruction.
TEST(ProgramIndex, PositionsOfAFileAreInstructions) {
  TempDir dir;
  // clearColorBuffer; label; clearDepthBuffer; normal3f cut short
  writeBytes(dir.file("p.gra"), graImage({1, kOp_label, 2, kOp_normal3f, 0}));
  GraFile file(dir.file("p.gra"), nullptr);
  const ProgramIndex index(file);
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.indexingOutcome().stop, PassStop::Truncated);
  EXPECT_EQ(index.instructionAt(file, index.indexingOutcome().at), ProgramIndex::npos);  // not indexed
  EXPECT_EQ(index.instructionAt(file, file.programStart()), 0u);
  EXPECT_EQ(index.instructionAt(file, file.programStart() + 2), 2u);
  EXPECT_EQ(index.instructionAt(file, nullptr), ProgramIndex::npos);
  EXPECT_EQ(index.wordOffset(2), 2u);
  EXPECT_EQ(index.instructionAtWord(99), ProgramIndex::npos);
}

TEST(ProgramIndex, FindWrapsRoundAndIgnoresCase) {
  GraRecorder program;
  record(kListing, program);
  const ProgramIndex index(program);
  EXPECT_EQ(index.find("VERTEX3F", 0), 9u);
  EXPECT_EQ(index.find("clear", 1), 4u);
  EXPECT_EQ(index.find("clear", 5), 0u);  // wrapped
  EXPECT_EQ(index.find("-1 inf", 0), 7u);
  EXPECT_EQ(index.find("nothing like it", 0), ProgramIndex::npos);
  EXPECT_EQ(index.find("", 0), ProgramIndex::npos);
}

}  // namespace
}  // namespace kavelo::test
