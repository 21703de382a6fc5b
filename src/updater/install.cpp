#include "updater/install.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/files.h"
#include "updater/install_os.h"

namespace qel::updater {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSystemWide = "当前为系统级安装，无法在应用内更新，请前往下载页下载新版本";
constexpr std::string_view kReplacedPrefix = ".replaced-";

void roll_back(const std::vector<os::Placement>& placed) {
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) os::put_back(*it);
}

}  // namespace

void remove_replaced_files(const fs::path& executable) {
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(executable.parent_path(), ec)) {
    if (path_text(folder.path().filename()).rfind(kReplacedPrefix, 0) != 0) continue;
    // Entry by entry, so that one still in use (the program that ran the install) keeps only itself.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder.path(), ignored)) fs::remove_all(entry.path(), ignored);
    fs::remove(folder.path(), ignored);
  }
}

Status install_archive(const fs::path& package, const fs::path& executable) {
  if (!can_update_in_place(executable)) return fail(kSystemWide);
  const auto dir = executable.parent_path();
  const auto stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // Beside the installation, on the same file system, so that renames stay atomic.
  const fs::path staging = dir / (".update-" + stamp);
  const fs::path aside = dir / (std::string(kReplacedPrefix) + stamp);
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

  if (auto unpacked = os::unpack(package, staging); !unpacked) return unpacked;

  if (!os::plain_tree(staging, ec))
    return fail(ec ? "更新安装失败: " + ec.message() : "更新安装失败: 更新包中含有链接或特殊文件");

  if (!os::is_program(staging / executable.filename())) return fail("更新安装失败: 更新包中缺少应用程序");

  // The executable goes last: until it is in place, the old one still starts.
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(staging, ec))
    if (entry.path().filename() != executable.filename()) entries.push_back(entry.path().filename());
  if (ec) return fail("更新安装失败: " + ec.message());
  std::sort(entries.begin(), entries.end());
  entries.push_back(executable.filename());

  std::vector<os::Placement> placed;
  for (const auto& name : entries) {
    os::Placement entry{staging / name, dir / name, aside / name,
                        fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found};
    if (auto done = os::place(entry); !done) {
      roll_back(placed);
      // Empty once all is back; anything a failed put-back left there is kept, not deleted.
      fs::remove(aside, ec);
      return fail("更新安装失败: " + done.error());
    }
    placed.push_back(std::move(entry));
  }
  // What was replaced is in the staging folder, which the cleanup removes, or aside, where
  // whatever is still in use waits for the next start.
  remove_replaced_files(executable);
  return ok_status();
}

}  // namespace qel::updater
