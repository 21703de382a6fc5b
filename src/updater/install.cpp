#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/process.h"

namespace qel::updater {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSystemWide = "当前为系统级安装，无法在应用内更新，请前往下载页下载新版本";

std::string system_text(int error) { return std::strerror(error); }

// Swaps two paths in one step, so the installed entry is never missing.
bool exchange(const fs::path& a, const fs::path& b, int& error) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  error = errno;
  return false;
}

struct Placed {
  fs::path staged;     // after the swap: where the old entry now is (or nothing when there was none)
  fs::path installed;
  bool swapped;
};

void roll_back(const std::vector<Placed>& placed) {
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    int error = 0;
    if (it->swapped) {
      exchange(it->staged, it->installed, error);
    } else {
      std::error_code ec;
      fs::rename(it->installed, it->staged, ec);
    }
  }
}

// Only folders and regular files with one name: a link (the executable pointing at another
// program, a folder at somewhere outside) would let the archive reach past the installation.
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

}  // namespace

bool can_update_in_place(const fs::path& executable) {
  auto dir = executable.parent_path();
  struct stat info {};
  // Owned as well as writable: root may write anywhere, but a system-wide install is the package manager's.
  return !dir.empty() && ::stat(dir.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
         ::access(dir.c_str(), W_OK) == 0;
}

Status install_archive(const fs::path& package, const fs::path& executable) {
  if (!can_update_in_place(executable)) return fail(kSystemWide);
  const auto dir = executable.parent_path();
  const auto stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // Beside the installation, on the same file system, so that renames stay atomic.
  const fs::path staging = dir / (".update-" + stamp);
  std::error_code ec;
  fs::create_directory(staging, ec);
  if (ec) return fail("更新安装失败: " + ec.message());
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{staging};

  ProcessSpec tar;
  tar.program = "tar";
  tar.args = {"-xzf", package.string(), "-C", staging.string(), "--no-same-owner"};
  auto unpacked = run_with_limit(tar, std::chrono::minutes(5));
  if (!unpacked) return fail("更新安装失败: " + unpacked.error());
  if (*unpacked != 0) return fail("更新安装失败: 更新包无法解压");

  if (!plain_tree(staging, ec))
    return fail(ec ? "更新安装失败: " + ec.message() : "更新安装失败: 更新包中含有链接或特殊文件");

  const auto new_exe = staging / executable.filename();
  if (!fs::is_regular_file(new_exe, ec) || ::access(new_exe.c_str(), X_OK) != 0)
    return fail("更新安装失败: 更新包中缺少应用程序");

  // The executable goes last: until it is in place, the old one still starts.
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(staging, ec))
    if (entry.path().filename() != executable.filename()) entries.push_back(entry.path().filename());
  if (ec) return fail("更新安装失败: " + ec.message());
  std::sort(entries.begin(), entries.end());
  entries.push_back(executable.filename());

  std::vector<Placed> placed;
  for (const auto& name : entries) {
    const auto staged = staging / name, installed = dir / name;
    int error = 0;
    bool exists = fs::symlink_status(installed, ec).type() != fs::file_type::not_found;
    if (exists ? exchange(staged, installed, error) : (::rename(staged.c_str(), installed.c_str()) == 0 ||
                                                      (error = errno, false))) {
      placed.push_back({staged, installed, exists});
      continue;
    }
    roll_back(placed);
    return fail("更新安装失败: " + system_text(error));
  }
  // The old entries are in the staging folder now; the cleanup removes them.
  return ok_status();
}

}  // namespace qel::updater
