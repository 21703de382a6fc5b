/*
 * Saves a byte buffer under a caller-given path, creating missing parent folders first. The path
 * checks come before any disk change, so a rejected path leaves nothing behind.
 */
#include "downloads/write_bytes.h"

#include <cerrno>
#include <filesystem>

#include "common/files.h"
#include "common/text.h"
#include "downloads/output_file_os.h"

namespace qel::downloads {

Result<std::string> write_bytes_to_path(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string trimmed = trim_copy(path);
  if (trimmed.empty()) return fail("保存路径不能为空");
  // An embedded NUL would cut the name short in C-style file calls.
  if (has_nul(trimmed)) return fail("保存文件失败: " + errno_text(EINVAL));
  std::filesystem::path target = path_from_utf8(trimmed);
  // Windows would write into the device (or drop the name's last dot) and still report success.
  if (os::is_reserved_name(target.filename())) return fail("保存文件失败: " + errno_text(EINVAL));
  auto parent = target.parent_path();
  // A bare name such as "a.png" has no parent to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("创建保存目录失败: " + system_error_text(ec));
  }
  auto written = write_file(target, bytes);
  if (!written) return fail("保存文件失败: " + written.error());
  return trimmed;
}

}  // namespace qel::downloads
