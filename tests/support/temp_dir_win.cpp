#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "common/environment.h"
#include "common/files.h"
#include "support/temp_dir.h"

namespace qel::test {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("qel-test-" + std::to_string(random()));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

std::array<int, 2> open_pipe() {
  int fds[2];
  if (::_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("_pipe failed");
  return {fds[0], fds[1]};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = ::_write(fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void close_fd(int fd) { ::_close(fd); }

namespace {

// UTF-8 as UTF-16; where it is not valid UTF-8 each byte above ASCII becomes a lone surrogate,
// the Windows form of an environment value that is not Unicode text.
std::wstring wide(std::string_view text) {
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n > 0 || text.empty()) {
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
  }
  std::wstring out;
  for (unsigned char c : text) out.push_back(c < 0x80 ? wchar_t(c) : wchar_t(0xDC00 | c));
  return out;
}

}  // namespace

// Wide, as the code under test reads it: a Chinese value survives whatever the ANSI code page.
namespace {
// Both copies: the system's, which children inherit, and the C runtime's.
void set_env(const std::string& name, const char* value) {
  ::_wputenv_s(wide(name).c_str(), wide(value ? value : "").c_str());
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(value).c_str() : nullptr);
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (auto old = env_utf8(name_.c_str())) {
    had_ = true;
    old_ = *old;
  }
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, had_ ? old_.c_str() : nullptr); }

}  // namespace qel::test
