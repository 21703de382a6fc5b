#pragma once
// The background model task.
#include <filesystem>
#include <string>

#include "local_agent/state.h"

namespace qel::local_agent {

// Downloads missing models on a background thread, then optionally starts the
// service. Dropped when a task is already running.
void spawn_model_task(LocalAgentService& state, std::string python, std::filesystem::path root,
                      std::filesystem::path data_dir, bool start_afterwards);

}  // namespace qel::local_agent
