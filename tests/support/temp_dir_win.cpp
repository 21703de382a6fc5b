#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "support/temp_dir.h"

namespace qel::test {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("qel-test-" + std::to_string(random()));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = v;
  }
  // An empty value removes the variable.
  ::_putenv_s(name_.c_str(), value ? value : "");
}

ScopedEnv::~ScopedEnv() { ::_putenv_s(name_.c_str(), had_ ? old_.c_str() : ""); }

}  // namespace qel::test
