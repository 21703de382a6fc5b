#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/process.h"
#include "updater/install.h"
#include "updater/install_os.h"

namespace qel::updater {
namespace fs = std::filesystem;

const char* const kUpdateTarget = "linux";

bool can_update_in_place(const fs::path& executable) {
  auto dir = executable.parent_path();
  struct stat info {};
  // Owned as well as writable: root may write anywhere, but a system-wide install is the package manager's.
  return !dir.empty() && ::stat(dir.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
         ::access(dir.c_str(), W_OK) == 0;
}

namespace os {
namespace {

// Swaps two paths in one step, so the installed entry is never missing.
bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

Status unpack(const fs::path& package, const fs::path& into) {
  ProcessSpec tar;
  tar.program = "tar";
  tar.args = {"-xzf", package.string(), "-C", into.string(), "--no-same-owner"};
  auto unpacked = run_with_limit(tar, std::chrono::minutes(5));
  if (!unpacked) return fail("更新安装失败: " + unpacked.error());
  if (*unpacked != 0) return fail("更新安装失败: 更新包无法解压");
  return ok_status();
}

bool plain_tree(const fs::path& root, std::error_code& ec) {
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) continue;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
  }
  return !ec;
}

bool is_program(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// The old entry ends up at the staged path, where the staging folder's removal takes it.
Status place(const Placement& entry) {
  if (entry.replaces ? exchange(entry.staged, entry.installed)
                     : ::rename(entry.staged.c_str(), entry.installed.c_str()) == 0)
    return ok_status();
  return fail(std::strerror(errno));
}

void put_back(const Placement& entry) {
  if (entry.replaces) {
    exchange(entry.staged, entry.installed);
  } else {
    std::error_code ec;
    fs::rename(entry.installed, entry.staged, ec);
  }
}

}  // namespace os
}  // namespace qel::updater
