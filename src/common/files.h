#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qel {

// Text of a system error, as appended after ": " in user-visible failures.
std::string system_error_text(const std::error_code& ec);
std::string errno_text(int err);

// Whole file as bytes; none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates or replaces the file with the bytes; the error is the system's text.
Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The system reads paths as C strings: text holding a NUL would silently name a shorter path.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// UTF-8 text as a path. Windows reads a plain std::string in the ANSI code page, which would
// garble a Chinese name; every UTF-8 text that becomes a path goes through here.
std::filesystem::path path_from_utf8(std::string_view text);

// Path as UTF-8 text for results and logs.
std::string path_text(const std::filesystem::path& path);

}  // namespace qel
