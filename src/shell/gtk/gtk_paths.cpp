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
    return std::filesystem::path(home) / "Downloads";
  }
};

}  // namespace

std::unique_ptr<PathResolver> create_path_resolver() { return std::make_unique<GtkPaths>(); }

}  // namespace qel::shell
