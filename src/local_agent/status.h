#pragma once
// The status object the page polls, the log view, and model install and uninstall.
#include "common/json.h"
#include "common/result.h"
#include "local_agent/service.h"
#include "shell/paths.h"

namespace qel::local_agent {

// Takes the state lock itself: callers must not hold it.
Json build_status(const shell::PathResolver& paths, LocalAgentService& state);

// {"lines": [...]}: the runtime log's tail, then the service log's.
Json local_agent_logs(const shell::PathResolver& paths);

Result<Json> local_agent_install(const shell::PathResolver& paths, LocalAgentService& state);
Result<Json> local_agent_uninstall(const shell::PathResolver& paths, LocalAgentService& state);

}  // namespace qel::local_agent
