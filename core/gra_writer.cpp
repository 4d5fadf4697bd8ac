#include "core/gra_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;
constexpr nat kVersion = 4;
}  // namespace

GraWriter::GraWriter(const std::string& path, const std::string& text) : path_(path) {
  buffer_.reserve(kBufferBytes);
  temporary_ = path + ".XXXXXX";
  std::vector<char> name(temporary_.begin(), temporary_.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    fail("cannot create the file");
    temporary_.clear();
    return;
  }
  temporary_ = name.data();
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  const nat header[2] = {0, nat(text.size())};
  put(header, sizeof header);
  put(text.data(), text.size());
  put(&kVersion, 4);
}

GraWriter::~GraWriter() { close(); }

void GraWriter::fail(const std::string& what) {
  if (!failed_) error_ = what + ": " + std::strerror(errno);
  failed_ = true;
}

void GraWriter::flushBuffer() {
  const unsigned char* p = buffer_.data();
  std::size_t n = buffer_.size();
  while (n > 0 && !failed_) {
    ssize_t done = ::write(fd_, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      fail("cannot write the file");
      break;
    }
    p += done;
    n -= std::size_t(done);
  }
  buffer_.clear();
}

void GraWriter::put(const void* bytes, std::size_t n) {
  if (failed_ || fd_ < 0) return;
  const auto* b = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    std::size_t room = kBufferBytes - buffer_.size();
    std::size_t take = n < room ? n : room;
    buffer_.insert(buffer_.end(), b, b + take);
    b += take;
    n -= take;
    if (buffer_.size() == kBufferBytes) flushBuffer();
  }
}

void GraWriter::instruction(const nat* words, nat count) { put(words, std::size_t(count) * 4); }

void GraWriter::payloadInstruction(const kavelo::PayloadInstruction& payload) {
  put(&payload.opcode, 4);
  put(payload.leading, std::size_t(payload.leadingCount) * 4);
  if (payload.byteCount > 0) put(payload.bytes, payload.byteCount);
  static const unsigned char pad[3] = {0, 0, 0};
  put(pad, (4 - payload.byteCount % 4) % 4);
}

bool GraWriter::close() {
  if (closed_) return !failed_;
  closed_ = true;
  if (fd_ >= 0) {
    flushBuffer();
    if (!failed_ && ::fsync(fd_) != 0 && errno != EINVAL) fail("cannot write the file");
    if (::close(fd_) != 0) fail("cannot write the file");
    fd_ = -1;
    if (!failed_ && ::rename(temporary_.c_str(), path_.c_str()) != 0) fail("cannot replace the file");
    if (failed_) ::unlink(temporary_.c_str());
  }
  return !failed_;
}

void GraWriter::discard() {
  if (closed_) return;
  closed_ = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
  }
}
