#include <cstdlib>
#include <system_error>

#include "common/environment.h"
#include "common/files.h"

namespace qel {

std::optional<std::string> env_utf8(const char* name) {
  const wchar_t* v = ::_wgetenv(path_from_utf8(name).c_str());
  if (!v) return std::nullopt;
  try {
    return path_text(std::filesystem::path(v));
  } catch (const std::system_error&) {
    return std::nullopt;  // a lone surrogate has no UTF-8 form
  }
}

}  // namespace qel
