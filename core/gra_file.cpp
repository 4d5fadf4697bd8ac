#include "core/gra_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Large programs are read into huge pages where the system offers them: a 200 MB file then
// costs a hundred page faults instead of fifty thousand, most of the load time beyond the read.
void adviseHugePages(void* bytes, std::size_t n) {
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  auto* first = static_cast<char*>(bytes);
  const std::size_t lead = (kHuge - reinterpret_cast<std::uintptr_t>(first) % kHuge) % kHuge;
  if (n <= lead) return;
  const std::size_t whole = (n - lead) / kHuge * kHuge;
  if (whole > 0) ::madvise(first + lead, whole, MADV_HUGEPAGE);
}

// Reads exactly n bytes at offset; false on error or early end.
bool readAt(int fd, void* into, std::size_t n, off_t offset) {
  auto* p = static_cast<char*>(into);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= std::size_t(got);
    offset += got;
  }
  return true;
}

// A large body is read on several threads into small pages. Fresh huge pages are cleared by one
// thread while the read waits, and on a machine that hands free memory back to its host they come
// from memory not touched lately: a 192 MB body loaded in 0.6-0.8 s that way after a pause,
// against 0.1 s read on eight threads into small pages (and 0.1-0.16 s for `cat` of the file).
// The readers' stacks are small: a large body may be loaded close to an address space limit.
constexpr std::size_t kParallelBodyBytes = std::size_t(32) << 20;
constexpr unsigned kBodyReaders = 8;

struct BodyPiece {
  int fd;
  char* into;
  std::size_t n;
  off_t offset;
  bool ok;
};

void* readPiece(void* piece) {
  auto* p = static_cast<BodyPiece*>(piece);
  p->ok = readAt(p->fd, p->into, p->n, p->offset);
  return nullptr;
}

bool readBody(int fd, void* into, std::size_t n, off_t offset) {
  if (n < kParallelBodyBytes) {
    adviseHugePages(into, n);
    return readAt(fd, into, n, offset);
  }
  const std::size_t per = (n / kBodyReaders + 4095) / 4096 * 4096;
  BodyPiece pieces[kBodyReaders];
  pthread_t threads[kBodyReaders];
  bool started[kBodyReaders] = {};
  pthread_attr_t attr;
  const bool small = ::pthread_attr_init(&attr) == 0;
  if (small) ::pthread_attr_setstacksize(&attr, std::size_t(256) << 10);
  for (unsigned k = 0; k < kBodyReaders; ++k) {
    const std::size_t at = std::min(n, k * per);
    pieces[k] = {fd, static_cast<char*>(into) + at, std::min(n, at + per) - at, off_t(offset + off_t(at)), false};
    // The first piece is the caller's; so is any piece no thread could be started for.
    started[k] = k > 0 && small && ::pthread_create(&threads[k], &attr, readPiece, &pieces[k]) == 0;
  }
  readPiece(&pieces[0]);
  for (unsigned k = 1; k < kBodyReaders; ++k)
    if (!started[k]) readPiece(&pieces[k]);
  bool ok = true;
  for (unsigned k = 0; k < kBodyReaders; ++k) {
    if (started[k]) ::pthread_join(threads[k], nullptr);
    ok = ok && pieces[k].ok;
  }
  if (small) ::pthread_attr_destroy(&attr);
  // One thread again on a failure: it reports the failure's own errno.
  return ok || readAt(fd, into, n, offset);
}

nat littleEndian(const unsigned char* b) { return nat(b[0]) | nat(b[1]) << 8 | nat(b[2]) << 16 | nat(b[3]) << 24; }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The header of a .gra file, read and checked as a load reads it; fd is left open for the words.
struct Header {
  nat flags = 0, textLength = 0, version = 0;
  std::uint64_t bodyAt = 0, count = 0;  // where the words start, and how many the file holds
};

std::optional<kavelo::Failure> readHeader(int fd, const std::string& path, const GraFile::Confirm& confirm,
                                          Header& header) {
  using kavelo::Failure;
  using kavelo::FailureKind;
  auto ask = [&](const char* question) { return confirm && confirm(question); };
  auto failed = [&](FailureKind kind, const char* text) { return Failure{kind, text, path, {}, {}}; };
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return kavelo::cannotOpen(path, errno);
  if (!S_ISREG(st.st_mode)) return kavelo::cannotOpen(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  const std::uint64_t length = std::uint64_t(st.st_size);
  unsigned char head[8];
  if (length < 12 || !readAt(fd, head, 8, 0))
    return failed(FailureKind::Malformed, "the file is too short for its header");
  header.flags = littleEndian(head);
  header.textLength = littleEndian(head + 4);
  if (header.flags >= 2 && !ask("Unknown flags. Continue?"))
    return failed(FailureKind::Declined, "Unknown flags (declined)");
  // Computed in 64 bits: a text length near 2^32 must not wrap onto the header.
  const std::uint64_t versionAt = 8 + std::uint64_t(header.textLength);
  if (versionAt + 4 > length) return failed(FailureKind::Malformed, "the header text runs past the end of the file");
  unsigned char v[4];
  if (!readAt(fd, v, 4, off_t(versionAt))) return kavelo::cannotOpen(path, errno);
  header.version = littleEndian(v);
  if (header.version >= 5 && !ask("Unknown version. Continue?"))
    return failed(FailureKind::Declined, "Unknown version (declined)");
  header.bodyAt = versionAt + 4;
  header.count = (length - header.bodyAt) / 4;
  if (header.count > 0x7FFFFFFFu) return failed(FailureKind::Malformed, "the file is too large");
  if (header.count == 0) return failed(FailureKind::Malformed, "the file holds no instructions");
  return std::nullopt;
}

// Opened without blocking, so that a FIFO without a writer is refused rather than waited for.
int openForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

}  // namespace

GraFile::GraFile(const std::string& path, const Confirm& confirm) { load(path, confirm); }

void GraFile::load(const std::string& path, const Confirm& confirm) {
  Fd file{openForReading(path)};
  Header header;
  failure_ = readHeader(file.fd, path, confirm, header);
  flags_ = header.flags;
  textLength_ = header.textLength;
  version_ = header.version;
  if (failure_) return;
  const std::uint64_t count = header.count;
  std::unique_ptr<nat[]> words(new (std::nothrow) nat[count]);
  if (!words) {
    failure_ = kavelo::noMemory(path, "load the file");
    return;
  }
  if (!readBody(file.fd, words.get(), count * 4, off_t(header.bodyAt))) {
    failure_ = kavelo::cannotOpen(path, errno);
    return;
  }
  words_ = std::move(words);
  count_ = std::int32_t(count);
}

GraFile::~GraFile() = default;

GraFileWords::GraFileWords(const std::string& path, const GraFile::Confirm& confirm) : fd_(openForReading(path)) {
  Header header;
  failure_ = readHeader(fd_, path, confirm, header);
  flags_ = header.flags;
  textLength_ = header.textLength;
  version_ = header.version;
  if (failure_) return;
  bodyAt_ = header.bodyAt;
  count_ = header.count;
}

GraFileWords::~GraFileWords() {
  if (fd_ >= 0) ::close(fd_);
}

bool GraFileWords::read(std::uint64_t first, nat* into, std::size_t n) const {
  if (first > count_ || n > count_ - first) {
    errno = EINVAL;
    return false;
  }
  errno = EIO;  // the file ended early
  return readAt(fd_, into, n * 4, off_t(bodyAt_ + 4 * first));
}
