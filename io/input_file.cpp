/*
 * Opens a path, checks on the open descriptor that it is a regular file, then reads its head, its
 * whole content or nothing. checkInputFile, readHead and readWholeFile each begin with
 * openRegular, which fills an Fd that the caller holds, so the descriptor is closed on every
 * return. Both readers then go through readFully. Failures come back as a value, and nullopt means
 * success.
 */
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace kavelo::io {
namespace {

// Owns the descriptor. A copy would close it a second time, so pass it by reference.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Opens path without blocking (a FIFO without a writer would wait for ever) and checks that it
// is a regular file.
std::optional<Failure> openRegular(const std::string& path, Fd& file, std::uint64_t& length) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  // fstat looks at the open descriptor, not the path, so the type checked belongs to the file that
  // is read even if the path is replaced meanwhile.
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return cannotOpen(path, errno);
  if (S_ISDIR(st.st_mode)) return cannotOpen(path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    Failure f = cannotOpen(path, 0);
    f.reason = std::string("not a regular file (") + kindOf(st.st_mode) + ")";
    return f;
  }
  length = st.st_size < 0 ? 0 : std::uint64_t(st.st_size);
  return std::nullopt;
}

// One read may deliver less than asked, so this loops until n bytes or the end of the file. A
// short file is still a success: 10 bytes with n = 4096 give got = 10 and true. On false, errno is
// still the one read set.
bool readFully(int fd, unsigned char* into, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, into + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += std::size_t(r);
  }
  return true;
}

}  // namespace

std::optional<Failure> checkInputFile(const std::string& path, std::uint64_t* length) {
  Fd file;
  std::uint64_t size = 0;
  if (auto failure = openRegular(path, file, size)) return failure;
  if (length) *length = size;
  return std::nullopt;
}

std::optional<Failure> readHead(const std::string& path, unsigned char* into, std::size_t capacity, std::size_t& got,
                                std::uint64_t& length) {
  Fd file;
  if (auto failure = openRegular(path, file, length)) return failure;
  if (!readFully(file.fd, into, capacity, got)) return cannotOpen(path, errno);
  return std::nullopt;
}

std::optional<Failure> readWholeFile(const std::string& path, std::uint64_t maxBytes,
                                     std::vector<unsigned char>& bytes) {
  Fd file;
  std::uint64_t length = 0;
  if (auto failure = openRegular(path, file, length)) return failure;
  if (length > maxBytes)
    return Failure{FailureKind::Malformed,
                   "the file has " + std::to_string(length) + " bytes, more than the " + std::to_string(maxBytes) +
                       " that are read",
                   path,
                   {},
                   {}};
  try {
    bytes.resize(std::size_t(length));
  } catch (const std::bad_alloc&) {
    return noMemory(path, "read the file");
  }
  std::size_t got = 0;
  // Bytes appended since fstat are left out, because the buffer keeps the size found then.
  if (!readFully(file.fd, bytes.data(), bytes.size(), got)) return cannotOpen(path, errno);
  bytes.resize(got);  // a file that shrank while it was read
  return std::nullopt;
}

}  // namespace kavelo::io
