#include <windows.h>

#include <chrono>
#include <string>

#include "common/files.h"
#include "common/process.h"
#include "common/windows_text.h"
#include "updater/install.h"
#include "updater/install_os.h"

namespace qel::updater {
namespace fs = std::filesystem;

const char* const kUpdateTarget = "windows";

// A folder the user may write: a per-user installation. Program Files is not, without elevation.
bool can_update_in_place(const fs::path& executable) {
  auto dir = executable.parent_path();
  if (dir.empty()) return false;
  // Trying is the one answer that takes every access rule into account.
  auto probe = dir / (L".qelai-write-probe-" + std::to_wstring(::GetCurrentThreadId()));
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

namespace os {
namespace {

// Neither a replaced file nor the move fall back to copying: both ends are in one folder.
bool move(const fs::path& from, const fs::path& to) { return ::MoveFileExW(from.c_str(), to.c_str(), 0) != 0; }

}  // namespace

Status unpack(const fs::path& package, const fs::path& into) {
  // bsdtar, part of Windows since 10 1803, named by full path so that no tar.exe beside the
  // client or on the search path is taken for it.
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return fail("更新安装失败: " + windows_error_text(::GetLastError()));
  // tar.exe reads its arguments in the ANSI code page, which would garble a Chinese user or folder
  // name: it takes the package on its standard input and names the folder from its parent (the
  // staging folder's own name is ASCII). Not from inside: a working folder stays in use for a moment
  // after the process ends, and the staging folder is removed right after.
  ProcessSpec tar;
  tar.program = path_text(fs::path(system) / L"tar.exe");
  tar.args = {"-xzf", "-", "-C", path_text(into.filename())};
  tar.in = {StdioKind::File, package};
  tar.cwd = into.parent_path();
  auto unpacked = run_with_limit(tar, std::chrono::minutes(5));
  if (!unpacked) return fail("更新安装失败: " + unpacked.error());
  if (*unpacked != 0) return fail("更新安装失败: 更新包无法解压");
  return ok_status();
}

bool plain_tree(const fs::path& root, std::error_code& ec) {
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    DWORD attributes = ::GetFileAttributesW(it->path().c_str());
    // Symbolic links and junctions alike are reparse points.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    HANDLE h = ::CreateFileW(it->path().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool single = ::GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1;
    ::CloseHandle(h);
    if (!single) return false;
  }
  return !ec;
}

// Windows has no permission to run a file; a regular file is a program.
bool is_program(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(file, ec));
}

// A running executable cannot be overwritten or deleted, but it can be renamed: the old entry
// moves aside first, then the new one takes its name.
Status place(const Placement& entry) {
  if (entry.replaces) {
    std::error_code ec;
    fs::create_directory(entry.aside.parent_path(), ec);
    if (!move(entry.installed, entry.aside)) return fail(windows_error_text(::GetLastError()));
  }
  if (move(entry.staged, entry.installed)) return ok_status();
  DWORD error = ::GetLastError();
  if (entry.replaces) move(entry.aside, entry.installed);
  return fail(windows_error_text(error));
}

void put_back(const Placement& entry) {
  move(entry.installed, entry.staged);
  if (entry.replaces) move(entry.aside, entry.installed);
}

}  // namespace os
}  // namespace qel::updater
