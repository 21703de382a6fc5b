#include "downloads/write_bytes.h"

#include <cerrno>
#include <filesystem>

#include "common/files.h"
#include "common/text.h"

namespace qel::downloads {

Result<std::string> write_bytes_to_path(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string trimmed = trim_copy(path);
  if (trimmed.empty()) return fail("保存路径不能为空");
  if (has_nul(trimmed)) return fail("保存文件失败: " + errno_text(EINVAL));
  std::filesystem::path target(trimmed);
  auto parent = target.parent_path();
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
