/*
 * Supplies the temporary directory, descriptor helpers and scoped environment on POSIX. The
 * environment belongs to the whole process, so nested ScopedEnv objects restore correctly by being
 * destroyed in reverse order.
 */
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace qel::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs this writable string, which then holds the real
  // name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

std::array<int, 2> open_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  return {fds[0], fds[1]};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Bytes written before the failure stay written.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_fd(int fd) { ::close(fd); }

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // The value is copied because setenv may invalidate the pointer; had_ tells an unset variable
  // from an empty one.
  if (const char* v = ::getenv(name_.c_str())) {
    had_ = true;
    old_ = v;
  }
  if (value)
    ::setenv(name_.c_str(), value, 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace qel::test
