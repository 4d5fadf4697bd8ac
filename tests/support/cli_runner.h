// Runs kavelo-cli (or any command line) as a user would and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace kavelo::test {

struct CliRun {
  int code;
  std::string out, err;
};

// Runs "program args" through the shell, standard error into a file of dir.
inline CliRun runCommand(const std::string& program, const std::string& args, const TempDir& dir) {
  const std::string err = dir.file("stderr.txt");
  const std::string command = program + " " + args + " 2>" + err;
  CliRun r{};
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

}  // namespace kavelo::test
