#include <stdlib.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace qel::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* v = ::getenv(name_.c_str())) {
    had_ = true;
    old_ = v;
  }
  if (value)
    ::setenv(name_.c_str(), value, 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace qel::test
