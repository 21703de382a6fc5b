/*
 * Finds the executable through procfs and creates scratch files with mkstemp, which chooses the
 * name and creates the file in one step.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_paths.h"
#include "common/files.h"

namespace qel {

std::filesystem::path running_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view prefix) {
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX")).string();
  // Replaces the six X's in place, so `pattern` holds the real name afterwards.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(errno_text(errno));
  ::close(fd);
  return std::filesystem::path(pattern);
}

}  // namespace qel
