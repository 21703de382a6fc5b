#pragma once
#include "local_agent/state.h"
#include "shell/command_registry.h"
#include "shell/paths.h"

namespace qel::host {

// What the commands reach besides their arguments.
struct HostContext {
  const shell::PathResolver& paths;
  local_agent::LocalAgentService& agent;
};

// The host's own native commands.
void register_native_commands(shell::CommandRegistry& registry, HostContext& context);

}  // namespace qel::host
