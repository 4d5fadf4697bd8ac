#include "core/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kavelo {
namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

// The process's file creation mask, read without changing it (umask() would, for all threads).
mode_t creationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
  buffer_.reserve(kBufferBytes);
  std::string name = target_ + ".XXXXXX";
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    fail("cannot create the file", errno);
    return;
  }
  temporary_ = name;
  // mkstemp makes the file private; give it the mode an ordinary new file gets.
  ::fchmod(fd_, 0666 & ~creationMask());
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::fail(const char* what, int error) {
  if (!failed_) error_ = std::string(what) + ": " + std::strerror(error);
  failed_ = true;
}

void ReplacingFile::flushBuffer() {
  const unsigned char* p = buffer_.data();
  std::size_t n = buffer_.size();
  while (n > 0 && !failed_) {
    const ssize_t done = ::write(fd_, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      fail("cannot write the file", done < 0 ? errno : ENOSPC);
      break;
    }
    p += done;
    n -= std::size_t(done);
  }
  buffer_.clear();
}

void ReplacingFile::write(const void* bytes, std::size_t n) {
  if (failed_ || finished_) return;
  const auto* b = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    const std::size_t take = std::min(n, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), b, b + take);
    b += take;
    n -= take;
    if (buffer_.size() == kBufferBytes) flushBuffer();
  }
}

bool ReplacingFile::commit() {
  if (finished_) return !failed_;
  finished_ = true;
  if (fd_ < 0) return false;
  flushBuffer();
  if (!failed_ && ::fsync(fd_) != 0 && errno != EINVAL) fail("cannot write the file", errno);
  if (::close(fd_) != 0) fail("cannot write the file", errno);
  fd_ = -1;
  if (!failed_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace the file", errno);
  if (failed_) ::unlink(temporary_.c_str());
  return !failed_;
}

void ReplacingFile::discard() {
  if (finished_) return;
  finished_ = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
  }
}

}  // namespace kavelo
