#pragma once
// The self-updater's face in the shell: "plugin:updater|check" and
// "plugin:updater|download_and_install", async commands of the one registry.
#include <memory>

#include "shell/command_registry.h"
#include "updater/updater.h"

namespace qel::updater {

// "check" → null, or {version, currentVersion, body, date, installable, reason?}.
// "download_and_install" {onEvent: channel} → null once the checked update is installed;
// the channel receives {event: "Started", data: {contentLength}}, {event: "Progress",
// data: {chunkLength}} and {event: "Finished"}.
void register_updater_plugin(shell::CommandRegistry& registry, std::shared_ptr<const Updater> updater);

}  // namespace qel::updater
