#pragma once
#include <optional>
#include <string>

#include "shell/command_registry.h"

namespace qel::host {

// `qelai --invoke NAME [JSON]`: runs one native command without a window.
// Prints "progress <json>" per channel message, then "ok <json>" or
// "error <json string>". Returns 0 for ok, 1 for a command error, 2 for a
// usage or dispatch error. An argument value "@channel" becomes a progress channel.
int run_invoke(const shell::CommandRegistry& registry, const std::string& name, const std::optional<std::string>& json_args);

}  // namespace qel::host
