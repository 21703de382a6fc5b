/*
 * Appends buffers, opens regular files for reading and reads pipes directly on POSIX descriptors.
 * InputFile owns its descriptor from a successful open until destruction; a move hands it over and
 * leaves -1 behind, which the destructor skips. Reads interrupted by a signal are retried here, so
 * callers see only data, the end or a real error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "local_agent/local_file.h"

namespace qel::local_agent {

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure and is not resumed.
  bool written = bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return written;
}

std::optional<InputFile> InputFile::open(const std::filesystem::path& file, bool sequential) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Wrapped before the checks below, so that their early returns close the descriptor through the
  // destructor.
  InputFile in(fd, 0);
  struct stat st{};
  // A directory also opens with O_RDONLY; the type check turns it away.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  in.size_ = static_cast<std::uint64_t>(st.st_size);
  if (sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return in;
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), size_(other.size_) { other.handle_ = -1; }

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

long InputFile::read(char* out, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), out, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool InputFile::read_at(std::uint64_t offset, char* out, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    ssize_t r = ::pread(static_cast<int>(handle_), out + got, size - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

long read_pipe(int fd, char* out, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void close_pipe(int fd) { ::close(fd); }

}  // namespace qel::local_agent
