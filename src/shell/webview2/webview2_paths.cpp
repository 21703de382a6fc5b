/*
 * Answers the path questions from the Windows known folders, and the resource folder from an
 * environment variable or the executable's place. One helper asks the system, a second also checks
 * the disk, and the save folder is picked by trying candidates in turn. Nothing is cached, so a
 * folder the user moves is found at the next call.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "common/environment.h"
#include "common/files.h"
#include "common/os_paths.h"
#include "shell/shell.h"

namespace qel::shell {
namespace {

namespace fs = std::filesystem;

// The known folder where the user keeps it (a moved Downloads folder included); none when the
// system cannot say.
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  std::optional<fs::path> dir;
  // The path copies the text, which the caller owns and must free, on failure too; CoTaskMemFree
  // accepts null.
  if (SUCCEEDED(hr) && text && *text) dir = fs::path(text);
  ::CoTaskMemFree(text);
  return dir;
}

std::optional<fs::path> existing_folder(REFKNOWNFOLDERID id) {
  auto dir = known_folder(id);
  std::error_code ec;
  // With `ec` an unreachable folder counts as missing instead of throwing.
  if (dir && !fs::is_directory(*dir, ec)) dir.reset();
  return dir;
}

class KnownFolderPaths : public PathResolver {
 public:
  std::optional<fs::path> resource_dir() const override {
    // Tests and packagers may place the resources elsewhere than beside the executable.
    if (auto dir = env_utf8("QEL_RESOURCE_DIR"); dir && !dir->empty()) return path_from_utf8(*dir);
    fs::path exe = running_executable();
    if (exe.empty()) return std::nullopt;
    return exe.parent_path();
  }
  std::optional<fs::path> roaming_data_dir() const override { return known_folder(FOLDERID_RoamingAppData); }
  std::optional<fs::path> download_dir() const override { return known_folder(FOLDERID_Downloads); }
  std::optional<fs::path> save_dir(SaveKind kind) const override {
    std::optional<fs::path> dir;
    // Each step runs only while `dir` is empty: for a video with no Videos folder on disk,
    // Downloads is tried, then the profile.
    if (kind == SaveKind::image) dir = existing_folder(FOLDERID_Pictures);
    if (kind == SaveKind::video) dir = existing_folder(FOLDERID_Videos);
    if (!dir) dir = existing_folder(FOLDERID_Downloads);
    if (!dir) dir = known_folder(FOLDERID_Profile);
    return dir;
  }
};

}  // namespace

std::unique_ptr<PathResolver> create_path_resolver() { return std::make_unique<KnownFolderPaths>(); }

}  // namespace qel::shell
