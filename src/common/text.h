#pragma once
#include <string>
#include <string_view>

namespace qel {

// Removes Unicode white space (UTF-8) at both ends.
std::string_view trim(std::string_view s);
std::string trim_copy(std::string_view s);

bool is_valid_utf8(std::string_view s);
// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view s);
// The longest prefix of at most `max_bytes` that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

}  // namespace qel
