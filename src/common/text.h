#pragma once
#include <string>
#include <string_view>

namespace qel {

// Removes Unicode white space (UTF-8) at both ends.
std::string_view trim(std::string_view s);
std::string trim_copy(std::string_view s);

bool is_valid_utf8(std::string_view s);

}  // namespace qel
