// Saves through ReplacingFile: the mode a saved file gets, and the temporary file that a save
// interrupted by a signal leaves (none, but after SIGKILL).
#include "core/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using kavelo::ReplacingFile;
using kavelo::test::TempDir;

namespace {

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

bool save(const std::string& path, const std::string& text) {
  ReplacingFile file(path);
  file.write(text.data(), text.size());
  return !file.commit();
}

TEST(ReplacingFile, AReplacedFileKeepsItsModeAndANewFileGetsTheUsualOne) {
  TempDir dir;
  const mode_t mask = ::umask(027);
  const std::string fresh = dir.file("fresh.gra");
  ASSERT_TRUE(save(fresh, "new"));
  EXPECT_EQ(modeOf(fresh), mode_t(0640));
  ::umask(mask);
  for (mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0755), mode_t(0400)}) {
    const std::string old = dir.file("old.gra");
    std::filesystem::remove(old);
    std::ofstream(old) << "old";
    ASSERT_EQ(::chmod(old.c_str(), mode), 0);
    ASSERT_TRUE(save(old, "replaced"));
    EXPECT_EQ(modeOf(old), mode) << std::oct << mode;
  }
}

TEST(ReplacingFile, TheTemporaryFileIsHiddenAndNamedForItsTarget) {
  TempDir dir;
  ReplacingFile file(dir.file("scene.gra"));
  const auto names = namesIn(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".scene.gra.kavelo-tmp-", 0), 0u) << names[0];
  file.discard();
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A child that starts a save, writes part of it and then gets signal; what stays in the folder.
std::vector<std::string> leftAfter(int signal) {
  TempDir dir;
  std::ofstream(dir.file("target.gra")) << "old";
  const pid_t child = ::fork();
  if (child == 0) {
    ReplacingFile file(dir.file("target.gra"));
    file.write("part", 4);
    ::kill(::getpid(), signal);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  std::ifstream in(dir.file("target.gra"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  return namesIn(dir.path());
}

TEST(ReplacingFile, SigintAndSigtermRemoveTheTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) EXPECT_EQ(leftAfter(signal), std::vector<std::string>{"target.gra"}) << signal;
  // Nothing can clean up after SIGKILL: what stays is found by its name.
  int temporaries = 0;
  for (const std::string& name : leftAfter(SIGKILL)) temporaries += name.rfind(".target.gra.kavelo-tmp-", 0) == 0;
  EXPECT_EQ(temporaries, 1);
}

}  // namespace
