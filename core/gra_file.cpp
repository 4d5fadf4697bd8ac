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

}  // namespace

GraFile::GraFile(const std::string& path, const Confirm& confirm) { load(path, confirm); }

void GraFile::load(const std::string& path, const Confirm& confirm) {
  auto ask = [&](const char* question) { return confirm && confirm(question); };
  auto openFailed = [&](int error) { failure_ = kavelo::cannotOpen(path, error); };
  auto fail = [&](kavelo::FailureKind kind, const char* text) { failure_ = kavelo::Failure{kind, text, path, {}, {}}; };
  using kavelo::FailureKind;
  // Opened without blocking, so that a FIFO without a writer is refused rather than waited for.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
    openFailed(errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    openFailed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return;
  }
  const std::uint64_t length = std::uint64_t(st.st_size);
  unsigned char head[8];
  if (length < 12 || !readAt(file.fd, head, 8, 0)) {
    fail(FailureKind::Malformed, "the file is too short for its header");
    return;
  }
  flags_ = littleEndian(head);
  textLength_ = littleEndian(head + 4);
  if (flags_ >= 2 && !ask("Unknown flags. Continue?")) {
    fail(FailureKind::Declined, "Unknown flags (declined)");
    return;
  }
  // Computed in 64 bits: a text length near 2^32 must not wrap onto the header.
  const std::uint64_t versionAt = 8 + std::uint64_t(textLength_);
  if (versionAt + 4 > length) {
    fail(FailureKind::Malformed, "the header text runs past the end of the file");
    return;
  }
  unsigned char v[4];
  if (!readAt(file.fd, v, 4, off_t(versionAt))) {
    openFailed(errno);
    return;
  }
  version_ = littleEndian(v);
  if (version_ >= 5 && !ask("Unknown version. Continue?")) {
    fail(FailureKind::Declined, "Unknown version (declined)");
    return;
  }
  const std::uint64_t bodyAt = versionAt + 4;
  const std::uint64_t count = (length - bodyAt) / 4;
  if (count > 0x7FFFFFFFu) {
    fail(FailureKind::Malformed, "the file is too large");
    return;
  }
  if (count == 0) {
    fail(FailureKind::Malformed, "the file holds no instructions");
    return;
  }
  std::unique_ptr<nat[]> words(new (std::nothrow) nat[count]);
  if (!words) {
    failure_ = kavelo::noMemory(path, "load the file");
    return;
  }
  adviseHugePages(words.get(), count * 4);
  if (!readAt(file.fd, words.get(), count * 4, off_t(bodyAt))) {
    openFailed(errno);
    return;
  }
  words_ = std::move(words);
  count_ = std::int32_t(count);
}

GraFile::~GraFile() = default;
