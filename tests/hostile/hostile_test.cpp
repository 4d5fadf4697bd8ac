// Runs kavelo-cli on every kept hostile input, under a time and memory limit, and checks the
// exit code and the message of each.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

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
    cases.push_back({number, trim(line.substr(0, a)), std::stoi(trim(line.substr(a + 1, b - a - 1))),
                     trim(line.substr(b + 1))});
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
