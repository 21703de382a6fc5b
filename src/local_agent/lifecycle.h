#pragma once
// The service process's lifecycle: launch, readiness wait, start, stop and restart.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "local_agent/state.h"
#include "shell/paths.h"

namespace qel::local_agent {

Status spawn_service_process(LocalAgentService& state, const std::string& python, const std::filesystem::path& root,
                             const std::filesystem::path& data_dir, std::uint16_t port);
Status wait_until_ready(LocalAgentService& state, const std::filesystem::path& data_dir, std::uint16_t port,
                        std::chrono::seconds limit);

// Steps shared by start and install: the project with its "main.py", the data
// directory created, the packaged runtime unpacked when shipped, an interpreter.
struct Launch {
  std::filesystem::path root;
  std::filesystem::path data_dir;
  std::string python;
};
Result<Launch> prepare_launch(const shell::PathResolver& paths);

// Kills what this host started: the downloader and the managed service.
Result<std::string> stop_local_agent(const shell::PathResolver& paths, LocalAgentService& state);
Result<Json> start_local_agent(const shell::PathResolver& paths, LocalAgentService& state);
Result<Json> restart_local_agent(const shell::PathResolver& paths, LocalAgentService& state);

}  // namespace qel::local_agent
