#include <windows.h>

#include <system_error>

#include "common/environment.h"
#include "common/files.h"

namespace qel {

// The system's copy, the one children inherit, rather than the C runtime's.
std::optional<std::string> env_utf8(const char* name) {
  const std::wstring wide_name = path_from_utf8(name).wstring();
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
  try {
    return path_text(std::filesystem::path(value));
  } catch (const std::system_error&) {
    return std::nullopt;  // a lone surrogate has no UTF-8 form
  }
}

}  // namespace qel
