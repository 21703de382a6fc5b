/*
 * Does the file work of a download on Windows, opening files through Win32 but writing and closing
 * them through C runtime descriptors. Win32 failures are translated to errno values, because the
 * callers compare against EEXIST and turn the rest into text; the runtime calls set errno
 * themselves.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>

#include "common/files.h"
#include "downloads/file_names.h"
#include "downloads/output_file_os.h"

namespace qel::downloads::os {
namespace {

// EEXIST is the one result that makes callers try another name, so both "exists" codes must map to
// it. Codes not listed become EIO.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

}  // namespace

std::variant<Descriptor, int> create_new(const std::filesystem::path& path) {
  // Deleting stays possible while it is open: a dropped download removes its file.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errno_of(::GetLastError());
  // On success the descriptor owns the handle, and closing it closes both; on failure the handle
  // is still ours to close. Binary mode keeps each 0x0A byte of an image from being written as
  // 0x0D 0x0A.
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return EMFILE;
  }
  return Descriptor{fd};
}

// Windows files inherit the folder's access rules; there is no mode to carry over.
void copy_permissions(const std::filesystem::path&, int) {}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // _write returns an int, so one call is capped at INT_MAX: 3 GiB goes out as 2147483647 bytes,
    // then 1073741825, if each call takes all it is given.
    unsigned chunk = data.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(data.size());
    int n = ::_write(fd, data.data(), chunk);
    if (n < 0) return errno;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int close_file(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename() on Windows refuses an existing target.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return errno_of(::GetLastError());
}

bool is_reserved_name(const std::filesystem::path& file_name) {
  const std::wstring& name = file_name.native();
  if (!name.empty() && (name.back() == L'.' || name.back() == L' ')) return true;
  // Only the part before the first dot is compared: "com1.tar.gz" matches as "com1", while "com10"
  // does not.
  return is_device_name(path_text(file_name));
}

}  // namespace qel::downloads::os
