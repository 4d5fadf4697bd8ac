// Helpers shared by the tests: a message recorder, temporary files, and program words.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/messages.h"

namespace kavelo::test {

// Records every message and answers questions from a script (No when the script runs out).
class RecordingMessages final : public MessageService {
 public:
  std::vector<std::string> informed, asked;
  std::vector<bool> answers;
  void inform(const std::string& text) override { informed.push_back(text); }
  bool ask(const std::string& text) override {
    asked.push_back(text);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

// A folder of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelo-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
  for (int k = 0; k < 4; ++k) bytes.push_back(std::uint8_t(word >> (8 * k)));
}

// A .gra file image: flags, text, version, then the words.
inline std::vector<std::uint8_t> graImage(const std::vector<std::uint32_t>& words, std::uint32_t flags = 0,
                                          const std::string& text = "Kavelo", std::uint32_t version = 4) {
  std::vector<std::uint8_t> bytes;
  appendWord(bytes, flags);
  appendWord(bytes, std::uint32_t(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  appendWord(bytes, version);
  for (auto w : words) appendWord(bytes, w);
  return bytes;
}

}  // namespace kavelo::test
