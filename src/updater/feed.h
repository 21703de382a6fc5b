#pragma once
// The update endpoint: its address and its answer.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qel::updater {

// Part-wise comparison: a leading "v" dropped, each part the number its leading digits form
// (0 without digits), the shorter list padded with zeros. Negative, zero or positive.
int compare_versions(std::string_view a, std::string_view b);

// Fills "{{target}}", "{{arch}}" and "{{current_version}}" of the endpoint template.
std::string endpoint_url(std::string endpoint, const std::string& target, const std::string& arch,
                         const std::string& current_version);

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;        // the package
  std::string signature;  // the minisign signature file's text
};

// The endpoint's answer: none for 204, an empty body or a version that is not newer.
Result<std::optional<UpdateInfo>> parse_update_answer(long status, std::string_view body,
                                                      std::string_view current_version);

}  // namespace qel::updater
