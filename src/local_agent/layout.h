#pragma once
// Where the live-agent's files live: the data directory and what it holds, the project directory.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/paths.h"

namespace qel::local_agent {

// Set by the development build to the native project's source directory; read at run time.
inline constexpr const char* kSourceDirVar = "QEL_DESKTOP_SOURCE_DIR";
inline constexpr const char* kDataDirVar = "QEL_LIVE_AGENT_DATA_DIR";
inline constexpr const char* kLiveAgentDirVar = "QEL_LIVE_AGENT_DIR";

// In the data directory.
inline constexpr const char* kRuntimeLogName = "live-agent.runtime.log";
inline constexpr const char* kServiceLogName = "live-agent.stdout.log";
inline constexpr const char* kStatusFileName = "bootstrap.status.json";
inline constexpr const char* kModelsDirName = "models";
inline constexpr const char* kDefaultFaceFile = "temp/default_face.jpg";

// The variable's value when it is set to valid UTF-8 text.
std::optional<std::string> env_text(const char* name);

std::filesystem::path resolve_data_dir(const shell::PathResolver& paths);

struct LiveAgentRoot {
  std::filesystem::path path;
  bool bundled = false;
};
LiveAgentRoot resolve_live_agent_root(const shell::PathResolver& paths);

}  // namespace qel::local_agent
