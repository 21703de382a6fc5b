#pragma once
// Where this program and its scratch files live, as the operating system names them.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace qel {

// The running executable's own path (its installation); empty when the system does not tell.
std::filesystem::path running_executable();

// A new, empty file in `dir` whose name starts with `prefix`, created so that no other file of that
// name can be taken over; closed again. The error is the system's description.
Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace qel
