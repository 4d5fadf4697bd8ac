/*
 * Checks program files from both sides. Images built in memory by graImage are written to a
 * temporary folder and read back through GraFile, which loads the words, and GraFileWords, which
 * leaves them in the file and reads ranges on request. GraWriter goes the other way, called
 * directly or played into from a loaded file, and its bytes are compared with such an image.
 * Readers keep trouble in failure(), while a writer reports it from close().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/gra_file.h"
#include "core/gra_writer.h"
#include "program_fixtures.h"
#include "support/test_support.h"
#include "support/saved.h"

using namespace kavelo;
using namespace kavelo::test;

// Flags 0 and 1 and versions 0 and 4 pass without a question; the larger values here ask. The
// flags question comes first and declining it ends the load, so flags 0xFFFFFFFF with version 9
// expects a single question.
TEST(GraFile, HeaderVariants) {
  struct Case {
    const char* what;
    std::uint32_t flags, version;
    std::string text;
    std::vector<bool> answers;
    std::vector<std::string> asked;
    int words;
  };
  const std::vector<Case> cases = {
      {"written by Kavelo", 0, 4, "Kavelo", {}, {}, 2},
      {"empty text", 0, 4, "", {}, {}, 2},
      {"flags 1, version 0", 1, 0, "x", {}, {}, 2},
      {"flags 2 declined", 2, 4, "x", {false}, {"Unknown flags. Continue?"}, 0},
      {"flags 2 accepted", 2, 4, "x", {true}, {"Unknown flags. Continue?"}, 2},
      {"version 5 declined", 0, 5, "x", {false}, {"Unknown version. Continue?"}, 0},
      {"both, flags declined", 0xFFFFFFFF, 9, "x", {false}, {"Unknown flags. Continue?"}, 0},
      {"both accepted", 7, 5, "x", {true, true}, {"Unknown flags. Continue?", "Unknown version. Continue?"}, 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    RecordingMessages messages;
    messages.answers = c.answers;
    const std::string path = dir.file("h.gra");
    writeBytes(path, graImage({1, 2}, c.flags, c.text, c.version));
    GraFile file(path, [&](const std::string& question) { return messages.ask(question); });
    EXPECT_EQ(file.wordCount(), c.words) << c.what;
    EXPECT_EQ(messages.asked, c.asked) << c.what;
    // A declined load leaves no words to look at.
    if (c.words) {
      EXPECT_EQ(file.words()[1], 2u) << c.what;
    }
  }
}

TEST(GraFile, BodyLengthsAndDamagedHeaders) {
  TempDir dir;
  RecordingMessages messages;
  ScopedMessageService scope(messages);
  const std::string path = dir.file("b.gra");
  auto load = [&](std::vector<std::uint8_t> bytes) {
    writeBytes(path, bytes);
    GraFile f(path, nullptr);
    return f.wordCount();
  };
  auto image = graImage({5, 6, 7});
  EXPECT_EQ(load(image), 3);
  image.push_back(0xAA);
  image.push_back(0xBB);
  EXPECT_EQ(load(image), 3);  // trailing bytes are ignored
  EXPECT_EQ(load(graImage({})), 0);
  EXPECT_EQ(load({0, 0, 0, 0, 6, 0, 0, 0, 'K', 'a', 'v'}), 0);  // shorter than its header
  // A text length running past the end, and one near 2^32 that would wrap onto the header.
  for (std::uint32_t n : {100u, 0xFFFFFFF4u, 0xFFFFFFFFu}) {
    // Ten words make 40 bytes, so a length of 100 runs past the end. The text starts at byte 8,
    // and 8 + 0xFFFFFFFF is 7 in 32 bits, an offset back inside the header that a narrow sum would
    // accept.
    std::vector<std::uint8_t> bytes;
    appendWord(bytes, 0);
    appendWord(bytes, n);
    for (int k = 0; k < 8; ++k) appendWord(bytes, 1);
    EXPECT_EQ(load(bytes), 0) << n;
  }
  GraFile missing(dir.file("missing.gra"), nullptr);
  EXPECT_EQ(missing.wordCount(), 0);
  EXPECT_EQ(missing.programStart(), nullptr);
  ASSERT_TRUE(missing.failure());
  EXPECT_EQ(missing.failure()->text, "Can't to open file");
  EXPECT_TRUE(messages.informed.empty());  // the loader shows nothing; the front end shows the failure
  // On Linux a folder can be opened for reading and fails at the first read, so it takes a
  // different path from a missing file, yet must still count as one that cannot be opened.
  GraFile folder(dir.path(), nullptr);
  ASSERT_TRUE(folder.failure());
  EXPECT_EQ(folder.failure()->kind, kavelo::FailureKind::CannotOpen);
}

// A large body is read in pieces on several threads: every word lands in its place, whatever
// the cut of the last piece (and trailing bytes past the last word are still ignored).
TEST(GraFile, LargeBodiesReadOnSeveralThreads) {
  TempDir dir;
  const std::string path = dir.file("large.gra");
  // The first count makes a body of 32 MiB; the second, 10498105 words, is odd and leaves an
  // uneven last piece.
  for (std::uint32_t count : {8u << 20, (10u << 20) + 12345u}) {
    std::vector<nat> words(count);
    // Multiplying by an odd number modulo 2^32 gives each k a different word, so a piece that
    // lands in the wrong place cannot match.
    for (std::uint32_t k = 0; k < count; ++k) words[k] = k * 2654435761u;
    auto image = graImage(words);
    image.push_back(0x5A);
    writeBytes(path, image);
    GraFile file(path, nullptr);
    ASSERT_FALSE(file.failure()) << count;
    ASSERT_EQ(file.wordCount(), std::int32_t(count));
    EXPECT_TRUE(std::equal(words.begin(), words.end(), file.words())) << count;
  }
}

// A file whose words are left in the file has its header read as a load reads it: the same
// questions, the same failures, the same words.
TEST(GraFileWords, ReadTheHeaderAsALoadDoes) {
  TempDir dir;
  const std::string path = dir.file("w.gra");
  std::vector<std::vector<std::uint8_t>> images = {graImage({5, 6, 7}),
                                                   graImage({5, 6, 7}, 0, "", 4),
                                                   graImage({1, 2}, 2, "x", 4),
                                                   graImage({1, 2}, 0, "x", 5),
                                                   graImage({}),
                                                   {0, 0, 0, 0, 6, 0, 0, 0, 'K', 'a', 'v'}};
  {
    std::vector<std::uint8_t> past;  // a text length running past the end
    appendWord(past, 0);
    appendWord(past, 100);
    for (int k = 0; k < 8; ++k) appendWord(past, 1);
    images.push_back(past);
  }
  for (bool answer : {false, true})
    for (std::size_t c = 0; c < images.size(); ++c) {
      writeBytes(path, images[c]);
      std::vector<std::string> asked[2];
      // Makes the callback for reader k, which logs to its own list. k is captured by value
      // because it is gone once confirm returns; asked and answer outlive both readers.
      auto confirm = [&](int k) {
        return [&, k](const std::string& question) {
          asked[k].push_back(question);
          return answer;
        };
      };
      GraFile loaded(path, confirm(0));
      GraFileWords words(path, confirm(1));
      EXPECT_EQ(asked[1], asked[0]) << c;
      EXPECT_EQ(words.flags(), loaded.flags()) << c;
      EXPECT_EQ(words.textLength(), loaded.textLength()) << c;
      EXPECT_EQ(words.version(), loaded.version()) << c;
      ASSERT_EQ(words.failure().has_value(), loaded.failure().has_value()) << c;
      if (loaded.failure()) {
        EXPECT_EQ(words.failure()->kind, loaded.failure()->kind) << c;
        EXPECT_EQ(words.failure()->text, loaded.failure()->text) << c;
        continue;
      }
      ASSERT_EQ(words.wordCount(), std::uint64_t(loaded.wordCount())) << c;
      std::vector<nat> read(words.wordCount());
      ASSERT_TRUE(words.read(0, read.data(), read.size())) << c;
      EXPECT_TRUE(std::equal(read.begin(), read.end(), loaded.words())) << c;
      // With three words, reading three from word 1 would need a fourth. Should the body be empty,
      // the start itself lies past the end, and even a count of zero must be refused.
      EXPECT_FALSE(words.read(1, read.data(), read.size())) << c;  // past the end
    }
  GraFileWords missing(dir.file("missing.gra"), nullptr);
  ASSERT_TRUE(missing.failure());
  EXPECT_EQ(missing.failure()->text, "Can't to open file");
  GraFileWords folder(dir.path(), nullptr);
  ASSERT_TRUE(folder.failure());
  EXPECT_EQ(folder.failure()->kind, kavelo::FailureKind::CannotOpen);
}

TEST(GraWriter, WritesTheHeaderAndPayloadsInline) {
  TempDir dir;
  const std::string path = dir.file("w.gra");
  {
    GraWriter w(path, "Kavelo");
    const bit8 pixel[3] = {1, 2, 3};
    w.buildMipmaps(1, 1, pixel);
    w.quadricTexture(true);
    w.label(nullptr);
    EXPECT_FALSE(w.yieldAt(nullptr));
    // These answers keep a pass going: false from yieldAt does not end it and true from ifInt
    // enters the block, so play() can write a whole program.
    EXPECT_TRUE(w.ifInt(0, 1, 2));
    const float values[2] = {1.0f, -2.0f};
    w.loadFloatArray(4, 2, values);
    w.getModelviewMatrixReg(16);  // kept, not dropped
    EXPECT_TRUE(saved(w.close()));
  }
  // The three pixel bytes fill one word from its low byte up, with the missing fourth byte zero:
  // 1, 2, 3 become 0x00030201. Floats are stored as their bits, 1.0 as 0x3f800000. The pointers
  // given to label and yieldAt leave no operand, so 183 and 184 stand alone.
  std::vector<std::uint8_t> expected =
      graImage({114, 1, 1, 0x00030201, 123, 1, 183, 184, 169, 0, 1, 2, 190, 4, 2, 0x3f800000, 0xc0000000, 203, 16});
  EXPECT_EQ(readBytes(path), expected);
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "w.gra");  // no temporary left
}

TEST(GraWriter, AFailedSaveIsReportedAndKeepsTheExistingFile) {
  TempDir dir;
  GraWriter nowhere(dir.file("no/such/folder/x.gra"), "Kavelo");
  nowhere.clearColorBuffer();
  const auto failure = nowhere.close();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, kavelo::FailureKind::CannotWrite);
  EXPECT_EQ(failure->file, dir.file("no/such/folder/x.gra"));
  EXPECT_FALSE(failure->text.empty());

  const std::string path = dir.file("keep.gra");
  writeBytes(path, {1, 2, 3});
  if (::geteuid() != 0) {  // root writes into read-only folders
    // The existing file stays writable; what is denied is creating another one beside it. A save
    // that overwrote keep.gra in place would succeed here and lose the old bytes.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    GraWriter denied(path, "Kavelo");
    EXPECT_FALSE(saved(denied.close()));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(GraWriter, LoadAndSaveGiveTheSameBody) {
  TempDir dir;
  RecordingMessages messages;
  ScopedMessageService scope(messages);
  // A body of instructions the writer implements comes back word for word.
  std::vector<nat> body = {0,   0x3f800000, 0,   0,   0x3f800000, 114,        2,    1,   0x04030201, 0x00000605,
                           123, 1,          169, 0,   2,          5,          173,  174, 175,        176,
                           0,   2,          9,   197, 5,          0x11111111, 0x22, 69};
  // The body ends in opcode 69, whose operand is a mask of 32 words, supplied here.
  for (int k = 0; k < 32; ++k) body.push_back(nat(k) * 0x01010101u);
  const std::string in = dir.file("in.gra"), out = dir.file("out.gra");
  writeBytes(in, graImage(body, 0, "Another producer"));
  GraFile file(in, nullptr);
  ASSERT_EQ(file.wordCount(), int(body.size()));
  GraWriter writer(out, "Kavelo");
  EXPECT_TRUE(file.play(writer));
  EXPECT_TRUE(saved(writer.close()));
  // The header is the writer's own, so the input's "Another producer" is not carried over; the
  // body alone must survive.
  EXPECT_EQ(readBytes(out), graImage(body));
  EXPECT_TRUE(messages.informed.empty());
}
