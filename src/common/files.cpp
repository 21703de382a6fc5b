/*
 * Reads and writes whole files in binary mode, words system errors, and converts paths to and from
 * UTF-8. Failures come back as values, not exceptions: an empty optional from reading, a Status
 * with the system's text from writing.
 */
#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qel {

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

std::string errno_text(int err) { return std::generic_category().message(err); }

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Cleared so that an older failure is not reported; EIO stands in when the stream fails without
  // setting errno.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(errno_text(errno ? errno : EIO));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the system only here, so the stream is checked again after closing.
  out.close();
  if (!out) return fail(errno_text(errno ? errno : EIO));
  return ok_status();
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_text(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace qel
