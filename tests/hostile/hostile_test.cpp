// Runs kavelo-cli on every kept hostile input, under a time and memory limit, and checks the
// exit code and the message of each.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/gra_writer.h"
#include "core/operation_info.h"
#include "support/test_support.h"
#include "support/saved.h"

using namespace kavelo::test;

namespace {

struct KeptCase {
  int line;
  std::string arguments;
  int exitCode;
  std::string message;
};

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

void PrintTo(const KeptCase& c, std::ostream* out) { *out << "line " << c.line << ": " << c.arguments; }

std::vector<KeptCase> readCases() {
  std::ifstream in(std::string(KAVELO_HOSTILE_DIR) + "/cases.txt");
  std::vector<KeptCase> cases;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    auto a = line.find('|'), b = line.find('|', a + 1);
    cases.push_back(
        {number, trim(line.substr(0, a)), std::stoi(trim(line.substr(a + 1, b - a - 1))), trim(line.substr(b + 1))});
  }
  return cases;
}

struct Outcome {
  int exitCode = -1;
  int signal = 0;
  double seconds = 0;
  std::string err;
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of shadow address space, so the address space limit is
// left to release builds; the instrumented command may also take a few times longer.
constexpr bool kLimitAddressSpace = false;
constexpr double kSecondsAllowed = 30.0;
#else
constexpr bool kLimitAddressSpace = true;
// The renders stopped by their 8 s limit take that plus their start, which a loaded 2-core
// machine makes slow.
constexpr double kSecondsAllowed = 15.0;
#endif

// Runs the command line in a child limited to 1 GB of address space, and kills it when it runs
// past the time allowed (wall-clock: a renderer's threads would spend a CPU limit in a fraction
// of it).
Outcome runLimited(std::vector<std::string> args, const std::string& errPath) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit memory{1ul << 30, 1ul << 30};
    if (kLimitAddressSpace) ::setrlimit(RLIMIT_AS, &memory);
    std::freopen(errPath.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  Outcome o;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (o.seconds > kSecondsAllowed + 5) {
      ::kill(pid, SIGKILL);  // reported as a signal and as too slow
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(5000);
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  std::ifstream in(errPath);
  o.err.assign(std::istreambuf_iterator<char>(in), {});
  return o;
}

// word with every {in:NAME} made a path in the kept inputs and every {out:NAME} one in dir;
// {fifo:NAME} is a FIFO without a writer made in dir, {zero:NAME} a link to /dev/zero in dir
// (inputs that a repository cannot hold).
std::string substitute(std::string word, const std::string& dir) {
  for (auto [key, make] : {std::pair<std::string, int>{"{fifo:", 0}, std::pair<std::string, int>{"{zero:", 1}}) {
    const std::size_t at = word.find(key), close = word.find('}', at);
    if (at == std::string::npos || close == std::string::npos) continue;
    const std::string path = dir + "/" + word.substr(at + key.size(), close - at - key.size());
    const int made = make == 0 ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/zero", path.c_str());
    EXPECT_EQ(made, 0) << path;
    word.replace(at, close + 1 - at, path);
  }
  for (auto [key, prefix] : {std::pair<std::string, std::string>{"{in:", std::string(KAVELO_HOSTILE_DIR) + "/inputs/"},
                             std::pair<std::string, std::string>{"{out:", dir + "/"}}) {
    for (std::size_t at; (at = word.find(key)) != std::string::npos;) {
      const std::size_t close = word.find('}', at);
      if (close == std::string::npos) break;
      word.replace(at, close + 1 - at, prefix + word.substr(at + key.size(), close - at - key.size()));
    }
  }
  return word;
}

}  // namespace

class Case : public ::testing::TestWithParam<KeptCase> {};

TEST_P(Case, FailsCleanly) {
  const KeptCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args{KAVELO_CLI};
  std::istringstream words(c.arguments);
  std::string word;
  while (words >> word) args.push_back(substitute(word, dir.path()));
  Outcome o = runLimited(args, dir.file("stderr.txt"));
  SCOPED_TRACE("cases.txt line " + std::to_string(c.line) + ": " + c.arguments);
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
  EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  EXPECT_LT(o.seconds, kSecondsAllowed);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Case, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<KeptCase>& info) {
                           return "line_" + std::to_string(info.param.line);
                         });

TEST(HostileCases, TheManifestIsNotEmpty) { EXPECT_FALSE(readCases().empty()); }

// A raw texture of 16384 x 16384: 805 MB of pixels, more than the repository can hold, so the
// file is made here, sparse: the header and the two instructions are written and the pixels are
// the zeros that ftruncate adds. The program itself fills most of the 1 GB of address space, so
// nothing may copy the pixels whole: textures writes the PNG straight from the program's words
// (it takes seconds, and the time limit stops it); render makes its OpenGL context first, so the
// program then finds too little room to load, or loads and cannot upload the texture beside it,
// or uploads it within its time limit. Whichever it is, it ends with the message and exit code
// of that end (never a crash), nothing is written and no temporary file stays.
TEST(HostileTextures, ARawTextureOf16384SquaredEndsWithinItsLimits) {
  // Without the address space limit, under the sanitizers, the upload takes 3.5 GB.
  if (!kLimitAddressSpace) GTEST_SKIP() << "needs the 1 GB address space limit";
  TempDir dir;
  const std::string in = dir.file("texture-16384.gra");
  constexpr nat kSide = 16384;
  {
    GraWriter w(in, "");
    w.enableTexture2D();
    ASSERT_TRUE(saved(w.close()));
  }
  const nat instruction[] = {kavelo::kOp_buildMipmaps, kSide, kSide};
  std::ofstream(in, std::ios::app | std::ios::binary)
      .write(reinterpret_cast<const char*>(instruction), sizeof instruction);
  const std::uintmax_t program = std::filesystem::file_size(in);
  ASSERT_EQ(::truncate(in.c_str(), off_t(program + std::uintmax_t(kSide) * kSide * 3)), 0);
  const std::string textures = dir.file("textures"), picture = dir.file("x.png");
  struct Ending {
    std::string text;  // on standard error
    int exitCode;
  };
  struct Run {
    std::vector<std::string> args;
    std::vector<Ending> endings;  // one of them
  } runs[] = {
      {{KAVELO_CLI, "textures", in, "-o", textures, "--time-limit", "1"},
       {{"writing textures stopped after 1 s (--time-limit)", 1}}},
      {{KAVELO_CLI, "render", in, "-o", picture, "--time-limit", "1"},
       {{"texture-16384.gra: not enough memory to load the file", 2},
        {"kavelo-cli: not enough memory", 1},
        {"rendering stopped after 1 s (--time-limit)", 1}}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[1]);
    const Outcome o = runLimited(run.args, dir.file("stderr.txt"));
    EXPECT_EQ(o.signal, 0);
    EXPECT_TRUE(std::any_of(
        run.endings.begin(), run.endings.end(),
        [&](const Ending& e) { return o.err.find(e.text) != std::string::npos && o.exitCode == e.exitCode; }))
        << "exit code " << o.exitCode << ": " << o.err;
    EXPECT_LT(o.seconds, kSecondsAllowed);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"stderr.txt", "texture-16384.gra", "textures"}));
}

// 112 bytes that decode to 4096 x 4096 pixels (48 MB) written as a PNG: about a second of work, so
// a limit of 1 s may stop it or not. No temporary file stays, and a picture that is there is
// whole: the save renames it into place only once it is written. (The limit may also expire
// between that rename and the end of the command.)
TEST(HostileBtpc, ATinyStreamOfAHugePictureIsWrittenWholeOrStoppedByTheTimeLimit) {
  TempDir dir;
  const std::string picture = dir.file("x.png");
  const Outcome o =
      runLimited({KAVELO_CLI, "btpc", "decode", std::string(KAVELO_HOSTILE_DIR) + "/inputs/btpc-4096-flat.btpc", "-o",
                  picture, "--time-limit", "1"},
                 dir.file("stderr.txt"));
  EXPECT_EQ(o.signal, 0);
  EXPECT_LT(o.seconds, kSecondsAllowed);
  if (o.exitCode != 0) {
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.err.find("decoding stopped after 1 s (--time-limit)"), std::string::npos) << o.err;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  if (o.exitCode != 0 && names == std::vector<std::string>{"stderr.txt"}) return;
  ASSERT_EQ(names, (std::vector<std::string>{"stderr.txt", "x.png"}));
  // The PNG header's width and height, big-endian after the signature and the chunk's length and name.
  unsigned char header[24] = {};
  std::ifstream(picture, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
  auto at = [&](int k) { return (header[k] << 24) | (header[k + 1] << 16) | (header[k + 2] << 8) | header[k + 3]; };
  EXPECT_EQ(at(16), 4096);
  EXPECT_EQ(at(20), 4096);
}

// Saves over files that exist, and saves that a signal interrupts.
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A program of 2 million vertices (about 32 MB): long enough to save that a signal lands
// during the save.
std::string writeLargeProgram(const TempDir& dir) {
  const std::string path = dir.file("large.gra");
  GraWriter w(path, "");
  for (int k = 0; k < 2'000'000; ++k) w.vertex3f(float(k), 0, 0);
  EXPECT_TRUE(saved(w.close()));
  return path;
}

}  // namespace

TEST(HostileSaves, ASaveOverAPrivateFileKeepsItPrivate) {
  TempDir dir;
  const std::string out = dir.file("private.gra");
  std::ofstream(out) << "old";
  ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
  Outcome o = runLimited({KAVELO_CLI, "convert", std::string(KAVELO_HOSTILE_DIR) + "/inputs/gra-huge-sphere.gra", out},
                         dir.file("stderr.txt"));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(modeOf(out), mode_t(0600));
}

TEST(HostileSaves, ASignalDuringASaveLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string in = writeLargeProgram(dir);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string out = dir.file("out.cpp");
    // A save that outruns the signal (the test descheduled on a loaded machine) shows nothing:
    // it is tried again, a few times, until the signal lands inside one.
    bool signalled = false;
    for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
      std::ofstream(out) << "old";
      const pid_t pid = ::fork();
      if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        ::execl(KAVELO_CLI, KAVELO_CLI, "convert", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // Signalled as soon as the temporary file exists (within 10 s).
      bool seen = false;
      for (int tries = 0; tries < 20000 && !seen; ++tries) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
          seen = seen || e.path().filename().string().rfind(".out.cpp.kavelo-tmp-", 0) == 0;
        if (!seen) ::usleep(500);
      }
      ::kill(pid, signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // the save was done first
      signalled = true;
      EXPECT_TRUE(seen);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"large.gra", "out.cpp"}));
      std::ifstream target(out);
      std::string text;
      target >> text;
      EXPECT_EQ(text, "old");
    }
    EXPECT_TRUE(signalled) << "every save finished before its signal";
  }
}
