#pragma once
// The status object the page polls.
#include "common/json.h"
#include "local_agent/state.h"
#include "shell/paths.h"

namespace qel::local_agent {

// Takes the state lock itself: callers must not hold it.
Json build_status(const shell::PathResolver& paths, LocalAgentService& state);

}  // namespace qel::local_agent
