// An import that cannot get its memory fails with a message instead of ending the program.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "import/mesh_import.h"
#include "support/test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves far more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// Address space in use now, in bytes.
long long addressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) * 1024;
  return -1;
}

// A binary STL of distinct triangles: its program needs about 64 bytes per facet and more.
void writeLargeStl(const std::string& path, nat facets) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  char header[80] = {};
  std::fwrite(header, 1, 80, f);
  std::fwrite(&facets, 4, 1, f);
  for (nat k = 0; k < facets; ++k) {
    float record[12] = {0, 0, 1, float(k), 0, 0, float(k), 1, 0, float(k), 0, 1};
    std::fwrite(record, 4, 12, f);
    std::fwrite("\0", 1, 2, f);
  }
  std::fclose(f);
}

TEST(OutOfMemory, AnImportThatCannotAllocateFailsCleanly) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not work under the sanitizer";
  // The child starts afresh: a forked one would inherit the heaps earlier imports' worker
  // threads left reserved, where the allocator finds room beyond any address-space limit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kavelo::test::TempDir dir;
  const std::string path = dir.file("large.stl");
  writeLargeStl(path, 400000);
  // In a child process: only 24 MB more address space than it has now.
  EXPECT_EXIT(
      {
        const long long now = addressSpace();
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(now + 24 * 1024 * 1024);
        if (now < 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        ImportResult r = importStl(path, false);
        std::_Exit(!r.ok() && r.failure && r.failure->text == "not enough memory to import the file" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // With memory enough, the same file imports.
  ImportResult r = importStl(path, true);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(r.faceCount, 400000u);
}

}  // namespace
