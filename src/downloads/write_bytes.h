#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace qel::downloads {

// Saves bytes the page produced to a path it chose; the result is the trimmed path.
Result<std::string> write_bytes_to_path(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace qel::downloads
