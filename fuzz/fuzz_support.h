// What the fuzz targets share: no message reaches a terminal, and inputs become files for the
// readers that open paths.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/messages.h"

namespace kavelo::fuzz {

// Answers every question Yes, so the readers go on past unknown flags and versions.
class QuietMessages final : public MessageService {
 public:
  QuietMessages() : previous_(setMessageService(this)) {}
  ~QuietMessages() override { setMessageService(previous_); }
  void inform(const std::string&) override {}
  bool ask(const std::string&) override { return true; }

 private:
  MessageService* previous_;
};

// A loader's confirm that answers Yes, for the same reason.
inline bool answerYes(const std::string&) { return true; }

// The input written to a file of its own in memory-backed storage.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size, const char* suffix = "") {
    path_ = "/dev/shm/kavelo-fuzz-" + std::to_string(::getpid()) + suffix;
    if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
      if (size) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
  ~InputFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kavelo::fuzz
