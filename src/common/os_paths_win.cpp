/*
 * Asks the system for the module's path, and creates scratch files by trying random names until
 * one is new.
 */
#include <windows.h>

#include <random>
#include <string>

#include "common/os_paths.h"
#include "common/files.h"
#include "common/windows_text.h"

namespace qel {

std::filesystem::path running_executable() {
  // The buffer grows until the name fits: an installation under a long path passes MAX_PATH.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A truncated name fills the whole buffer, so only a shorter count proves that the name is
    // complete.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Doubling from 260 reaches 33280, the last size tried before giving up.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view prefix) {
  std::random_device random;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  // This starting value lets the loop begin; later only a name collision repeats it, and other
  // errors end it at once.
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 8; ++i) name += alphabet[digit(random)];
    auto path = dir / path_from_utf8(name);
    // CREATE_NEW fails when the name exists, so checking and creating cannot be separated by
    // another process.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return path;
    }
    error = ::GetLastError();
  }
  return fail(windows_error_text(error));
}

}  // namespace qel
