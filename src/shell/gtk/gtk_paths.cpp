/*
 * Answers where resources, user data, downloads and saved media live, using GLib's user folders
 * and the path of the running executable. Each lookup is made afresh and yields no value when no
 * folder can be named. The two lookups that involve special folders reload GLib's cache first, so
 * a change made while the program runs is seen.
 */
#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/shell.h"

namespace qel::shell {
namespace {

class GtkPaths : public PathResolver {
 public:
  std::optional<std::filesystem::path> resource_dir() const override {
    // Tests and packagers may place the resources elsewhere than beside the executable.
    if (const char* dir = std::getenv("QEL_RESOURCE_DIR"); dir && *dir) return std::filesystem::path(dir);
    std::error_code ec;
    // The link names the executable itself, so its parent is the folder the program sits in.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
  }
  std::optional<std::filesystem::path> roaming_data_dir() const override {
    const char* dir = g_get_user_data_dir();
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
  }
  std::optional<std::filesystem::path> download_dir() const override {
    g_reload_user_special_dirs_cache();
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir && *dir) return std::filesystem::path(dir);
    const char* home = g_get_home_dir();
    if (!home || !*home) return std::nullopt;
    // This fallback is not checked for existence, so the caller may get a folder that is yet to be
    // created.
    return std::filesystem::path(home) / "Downloads";
  }
  // Tries the folder for the kind, then the download folder, then home. An image with no Pictures
  // folder but an existing Downloads folder goes to Downloads.
  std::optional<std::filesystem::path> save_dir(SaveKind kind) const override {
    g_reload_user_special_dirs_cache();
    const char* home = g_get_home_dir();
    // xdg-user-dirs points a folder the user turned off at the home folder: that one is missing too
    auto existing = [home](GUserDirectory which) -> std::optional<std::filesystem::path> {
      const char* dir = g_get_user_special_dir(which);
      std::error_code ec;
      if (!dir || !*dir || !std::filesystem::is_directory(dir, ec)) return std::nullopt;
      // Compares the folders themselves rather than their spelling, so a symlink or trailing slash
      // does not hide a match.
      if (home && std::filesystem::equivalent(dir, home, ec)) return std::nullopt;
      return std::filesystem::path(dir);
    };
    std::optional<std::filesystem::path> dir;
    if (kind == SaveKind::image) dir = existing(G_USER_DIRECTORY_PICTURES);
    if (kind == SaveKind::video) dir = existing(G_USER_DIRECTORY_VIDEOS);
    if (!dir) dir = existing(G_USER_DIRECTORY_DOWNLOAD);
    if (!dir && home && *home) dir = std::filesystem::path(home);
    return dir;
  }
};

}  // namespace

std::unique_ptr<PathResolver> create_path_resolver() { return std::make_unique<GtkPaths>(); }

}  // namespace qel::shell
