#pragma once
// Finding a Python interpreter for the live-agent, and unpacking the packaged runtime.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/paths.h"

namespace qel::local_agent {

extern const char* const kNoPythonText;
inline constexpr const char* kRuntimeDirName = "python-runtime";
inline constexpr const char* kRuntimeArchiveName = "python-runtime.tar.gz";

// Every candidate in the order they are tried.
std::vector<std::string> python_candidates(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& root);
// The two probes: "--version" (only for what is not an existing file), then the check script.
bool accepts_interpreter(const std::string& candidate, const std::filesystem::path& root);
// The first accepted candidate.
std::optional<std::string> resolve_python(const std::filesystem::path& data_dir, const std::filesystem::path& root);

// A probe that has not ended by its limit is killed and its candidate skipped.
struct ProbeLimits {
  std::chrono::milliseconds version{10'000};
  std::chrono::milliseconds check{60'000};
};
ProbeLimits probe_limits();
void set_probe_limits_for_tests(ProbeLimits limits);

std::optional<std::filesystem::path> find_packaged_python(const std::filesystem::path& data_dir);
std::optional<std::filesystem::path> find_runtime_package(const shell::PathResolver& paths);
Status prepare_packaged_runtime(const std::filesystem::path& data_dir, const std::filesystem::path& archive);

struct RuntimePackage {
  std::string file_name;
  std::string download_url;
  bool download_on_launch = false;
};
RuntimePackage runtime_package();

}  // namespace qel::local_agent
