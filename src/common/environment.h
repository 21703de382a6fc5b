#pragma once
#include <optional>
#include <string>

namespace qel {

// The environment variable's value as UTF-8 text; none when it is unset or not valid Unicode
// text. Windows hands the narrow environment over in the ANSI code page, so it is read wide there.
std::optional<std::string> env_utf8(const char* name);

}  // namespace qel
