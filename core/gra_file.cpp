#include "core/gra_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  adviseHugePages(words.get(), count * 4);
  if (!readAt(file.fd, words.get(), count * 4, off_t(header.bodyAt))) {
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
