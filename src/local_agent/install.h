#pragma once
// Installing (downloading) and uninstalling the models.
#include "common/json.h"
#include "common/result.h"
#include "local_agent/state.h"
#include "shell/paths.h"

namespace qel::local_agent {

Result<Json> install_local_agent(const shell::PathResolver& paths, LocalAgentService& state);
Result<Json> uninstall_local_agent(const shell::PathResolver& paths, LocalAgentService& state);

}  // namespace qel::local_agent
