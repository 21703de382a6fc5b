#include "common/os_paths.h"
#include "support/fake_python.h"
#include "support/temp_dir.h"

namespace qel::test {

std::filesystem::path fake_python(const std::filesystem::path& at, const char* mode) {
  std::filesystem::create_directories(at.parent_path());
  std::filesystem::copy_file(running_executable().parent_path() / "fake_python.exe", at,
                             std::filesystem::copy_options::overwrite_existing);
  // Two copies in one directory share this file, so the later call decides for both.
  write_text(at.parent_path() / "fake_python_mode", mode);
  return at;
}

}  // namespace qel::test
