/*
 * Holds the test file helpers that need no platform calls. Scripts are written through write_text,
 * so they get their parent directories the same way as plain files.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/files.h"

namespace qel::test {

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which would end the process
  // from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& file, std::string_view content) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path_text(file));
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary text lives until the delegated constructor returns, long enough for the pointer.
ScopedEnv::ScopedEnv(std::string name, const std::filesystem::path& value)
    : ScopedEnv(std::move(name), path_text(value).c_str()) {}

void write_script(const std::filesystem::path& file, std::string_view body) {
  write_text(file, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

}  // namespace qel::test
