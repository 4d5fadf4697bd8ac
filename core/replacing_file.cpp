#include "core/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

namespace kavelo {
namespace {

constexpr std::size_t kBufferBytes = 1 << 20;
// Every this many bytes written, the system is asked to start writing them to the disk, so that
// the sync before the rename finds little left to wait for. It only starts the writing; the sync
// still makes the file durable.
constexpr std::uint64_t kWriteOutBytes = std::uint64_t(8) << 20;

// The process's file creation mask, read without changing it (umask() would, for all threads).
mode_t creationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// The temporary files being written, for the signal handler to remove when SIGINT or SIGTERM
// ends the process: fixed slots of static storage, as a handler may neither allocate nor lock.
// A slot is free (0), being filled (1) or names a live temporary file (2).
constexpr int kSlots = 16;
constexpr std::size_t kSlotPath = 4096;
struct Slot {
  std::atomic<int> state{0};
  char path[kSlotPath];
};
Slot slots[kSlots];
struct sigaction previousInt, previousTerm;

void removeTemporaries() {
  for (Slot& s : slots)
    if (s.state.load() == 2) ::unlink(s.path);
}

extern "C" void removeTemporariesAndDie(int signal) {
  removeTemporaries();
  const struct sigaction& previous = signal == SIGINT ? previousInt : previousTerm;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && !(previous.sa_flags & SA_SIGINFO)) {
    previous.sa_handler(signal);  // a handler of the program's own comes after
    return;
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Installed once, and only over the default action: a program that handles or ignores these
// signals itself keeps its own way (a handler that takes siginfo is left alone as well).
void installCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction cleanup {};
      cleanup.sa_handler = removeTemporariesAndDie;
      sigemptyset(&cleanup.sa_mask);
      ::sigaction(signal, &cleanup, signal == SIGINT ? &previousInt : &previousTerm);
    }
  });
}

// The slot that now names path, or -1 when none is free (the file is then only removed by its
// owner) or the path is too long.
int registerTemporary(const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  installCleanup();
  for (int k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (!slots[k].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
    slots[k].state.store(2);
    return k;
  }
  return -1;
}

void releaseTemporary(int& slot) {
  if (slot >= 0) slots[slot].state.store(0);
  slot = -1;
}

// ".NAME.kavelo-tmp-XXXXXX" beside the target: hidden, and named so that leftovers can be found.
std::string temporaryPattern(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, start) + "." + target.substr(start) + ".kavelo-tmp-XXXXXX";
}

// Six random letters and digits in place of the pattern's last six characters, as mkstemp
// chooses them.
void chooseSuffix(std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (std::size_t k = name.size() - 6; k < name.size(); ++k) name[k] = kLetters[random() % (sizeof kLetters - 1)];
}

// Lets the system drop the pages it holds of the file being replaced (clean ones only: the file
// stays whole on the disk). They would go at the rename anyway; let go before the new file is
// written, they are the memory its pages are written into, instead of memory the system has to
// find and clear.
void releaseCachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace

void removeTemporaryFiles() { removeTemporaries(); }

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
  buffer_.reserve(kBufferBytes);
  // The name is known to the signal handler before the file exists, so that a signal at any
  // moment after the file is made finds it; mkstemp would make the file before its name could be
  // recorded. (A signal before finds nothing under the name, or, should the name be taken, the
  // leftover temporary file of another save of this target.)
  std::string name = temporaryPattern(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    chooseSuffix(name);
    slot_ = registerTemporary(name);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0 || errno != EEXIST) break;
    releaseTemporary(slot_);
  }
  if (fd_ < 0) {
    const int error = errno;
    releaseTemporary(slot_);
    fail("cannot create the file", error);
    return;
  }
  temporary_ = name;
  // The file is made private. A file that replaces another keeps its owner (where the
  // process may give it) and then its mode; a new file gets the mode an ordinary new file gets.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0 && ::fchown(fd_, uid_t(-1), existing.st_gid) != 0) {
      // neither can be given: the file stays the process's own, with the mode of the old one
    }
    ::fchmod(fd_, existing.st_mode & 07777);
    releaseTarget_ = true;
  } else {
    ::fchmod(fd_, 0666 & ~creationMask());
  }
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::fail(const char* what, int error) {
  if (!failed_) error_ = std::string(what) + ": " + std::strerror(error);
  failed_ = true;
}

void ReplacingFile::flushBuffer() {
  writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void ReplacingFile::writeOut(const unsigned char* p, std::size_t n) {
  // The pages of the file being replaced are let go when the first bytes go out, so that the
  // memory they free is taken at once by this file's pages.
  if (releaseTarget_ && n > 0) {
    releaseTarget_ = false;
    releaseCachedPages(target_);
  }
  while (n > 0 && !failed_) {
    const ssize_t done = ::write(fd_, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      fail("cannot write the file", done < 0 ? errno : ENOSPC);
      break;
    }
    p += done;
    n -= std::size_t(done);
    written_ += std::uint64_t(done);
  }
  if (!failed_ && written_ - flushing_ >= kWriteOutBytes) {
    ::sync_file_range(fd_, off_t(flushing_), off_t(written_ - flushing_), SYNC_FILE_RANGE_WRITE);
    flushing_ = written_;
  }
}

void ReplacingFile::write(const void* bytes, std::size_t n) {
  if (failed_ || finished_) return;
  const auto* b = static_cast<const unsigned char*>(bytes);
  if (n >= kBufferBytes) {
    // A large piece goes to the file from where it is, after what is buffered.
    flushBuffer();
    writeOut(b, n);
    return;
  }
  while (n > 0) {
    const std::size_t take = std::min(n, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), b, b + take);
    b += take;
    n -= take;
    if (buffer_.size() == kBufferBytes) flushBuffer();
  }
}

std::optional<Failure> ReplacingFile::commit() {
  auto outcome = [this]() -> std::optional<Failure> {
    if (!failed_) return std::nullopt;
    return Failure{FailureKind::CannotWrite, error_, target_, {}, {}};
  };
  if (finished_) return outcome();
  finished_ = true;
  if (fd_ < 0) return outcome();
  flushBuffer();
  if (!failed_ && ::fsync(fd_) != 0 && errno != EINVAL) fail("cannot write the file", errno);
  if (::close(fd_) != 0) fail("cannot write the file", errno);
  fd_ = -1;
  if (!failed_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace the file", errno);
  if (failed_) ::unlink(temporary_.c_str());
  releaseTemporary(slot_);
  return outcome();
}

void ReplacingFile::discard() {
  if (finished_) return;
  finished_ = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
  }
  releaseTemporary(slot_);
}

}  // namespace kavelo
