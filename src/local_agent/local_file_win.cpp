#include <windows.h>
#include <io.h>

#include <algorithm>

#include "local_agent/local_file.h"

namespace qel::local_agent {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Others may read, append to, rename or delete the file while it is open, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile takes a 32-bit count.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

}  // namespace

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end, as with O_APPEND.
  HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = bytes.empty() ||
            (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
  ::CloseHandle(h);
  return ok;
}

std::optional<InputFile> InputFile::open(const std::filesystem::path& file, bool sequential) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           sequential ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  InputFile in(reinterpret_cast<std::intptr_t>(h), 0);
  LARGE_INTEGER size;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) return std::nullopt;
  in.size_ = static_cast<std::uint64_t>(size.QuadPart);
  return in;
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), size_(other.size_) {
  other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

InputFile::~InputFile() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(as_handle(handle_));
}

long InputFile::read(char* out, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(as_handle(handle_), out, chunk(size), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

bool InputFile::read_at(std::uint64_t offset, char* out, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    // On a synchronous handle the OVERLAPPED only names the offset.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + got);
    at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
    DWORD n = 0;
    if (!::ReadFile(as_handle(handle_), out + got, chunk(size - got), &n, &at) || n == 0) return false;
    got += n;
  }
  return true;
}

long read_pipe(int fd, char* out, std::size_t size) {
  // The C runtime reports the writer's end closing (a broken pipe) as the end of the stream.
  return ::_read(fd, out, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

void close_pipe(int fd) { ::_close(fd); }

}  // namespace qel::local_agent
