/*
 * Checks three byte streams: one over a stdio file, one that reads from an array in memory and one
 * that appends to a growing byte list. Reads and writes count whole items, while positions and
 * sizes count bytes. Null pointers and zero item sizes must give 0 or false.
 */
#include <gtest/gtest.h>

#include "streams/pseudo_read_seek_file.h"
#include "streams/stdio_file.h"
#include "streams/suite_write_file.h"
#include "support/test_support.h"

using namespace kavelo::test;

TEST(Streams, StdioFileOnAMissingPathSeesNothing) {
  StdioFile f("/nonexistent/kavelo/file", "rb");
  // A marker value: a failed getByte must leave it untouched.
  bit8 b = 7;
  char buffer[4];
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.read(buffer, 1, 4), 0u);
  EXPECT_FALSE(f.getByte(&b));
  EXPECT_EQ(b, 7);
  EXPECT_EQ(f.tell(), -1);
  EXPECT_FALSE(f.seekSet(0));
  f.rewind();
  f.flush();
}

TEST(Streams, StdioFileDeliversHighBytesAndSeeks) {
  TempDir dir;
  writeBytes(dir.file("b"), {0x80, 0xFF, 0x00, 0x41});
  StdioFile f(dir.file("b").c_str(), "rb");
  ASSERT_TRUE(f.isOpen());
  bit8 b = 0;
  EXPECT_TRUE(f.getByte(&b));
  EXPECT_EQ(b, 0x80);
  // 0xFF must arrive as data and not be mistaken for the end of the file.
  EXPECT_TRUE(f.getByte(&b));
  EXPECT_EQ(b, 0xFF);
  EXPECT_TRUE(f.seekEnd(-1));
  EXPECT_EQ(f.tell(), 3);
  EXPECT_TRUE(f.getByte(&b));
  EXPECT_EQ(b, 0x41);
  EXPECT_FALSE(f.getByte(&b));
  f.rewind();
  EXPECT_EQ(f.tell(), 0);
}

TEST(Streams, PseudoReadSeekFileStaysWithinItsBytes) {
  const bit8 data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  PseudoReadSeekFile f(CArrRef<bit8>(data, 10));
  ASSERT_TRUE(f.seekSet(8));
  bit8 out[8] = {};
  // Two bytes are left from position 8, too few for one item of 4.
  EXPECT_EQ(f.read(out, 4, 1), 0u);  // a partial item is never copied
  EXPECT_EQ(f.tell(), 8);
  EXPECT_EQ(f.read(out, 1, 5), 2u);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(f.tell(), 10);
  bit8 b = 0;
  EXPECT_FALSE(f.getByte(&b));
  EXPECT_TRUE(f.seekEnd(0));
  EXPECT_FALSE(f.seekEnd(1));
  f.rewind();
  EXPECT_FALSE(f.seekCur(-1));
  EXPECT_TRUE(f.seekSet(10));
  EXPECT_FALSE(f.seekSet(11));
  EXPECT_FALSE(f.seekSet(-1));
  EXPECT_EQ(f.tell(), 10);
  EXPECT_EQ(f.read(nullptr, 1, 1), 0u);
  EXPECT_EQ(f.read(out, 0, 1), 0u);
  EXPECT_FALSE(f.getByte(nullptr));
  f.rewind();
  EXPECT_EQ(f.read(out, 3, 2), 2u);
  EXPECT_EQ(f.tell(), 6);
}

TEST(Streams, SuiteWriteFileAppends) {
  Suite<bit8> bytes;
  SuiteWriteFile f(&bytes);
  const std::uint32_t words[3] = {1, 2, 3};
  EXPECT_EQ(f.write(words, 4, 3), 3u);
  EXPECT_EQ(f.size(), 12u);
  const bit8 b = 0xEE;
  EXPECT_TRUE(f.putByte(&b));
  EXPECT_FALSE(f.putByte(nullptr));
  EXPECT_EQ(f.write(nullptr, 4, 1), 0u);
  EXPECT_EQ(f.write(words, 0, 1), 0u);
  ASSERT_EQ(bytes.size(), 13u);
  // The second word starts at byte 4; its low byte comes first on a little-endian machine.
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[12], 0xEE);
}
