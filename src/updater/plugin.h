#pragma once
// The self-updater's face in the shell: "plugin:updater|check" and
// "plugin:updater|download_and_install". Network work runs on its own thread.
#include <memory>

#include "shell/shell.h"
#include "updater/updater.h"

namespace qel::updater {

// "check" → null, or {version, currentVersion, body, date, installable, reason?}.
// "download_and_install" {onEvent: channel} → null once the checked update is installed;
// the channel receives {event: "Started", data: {contentLength}}, {event: "Progress",
// data: {chunkLength}} and {event: "Finished"}.
std::unique_ptr<shell::Plugin> make_updater_plugin(std::shared_ptr<const Updater> updater);

// The running executable's own path (its installation), read at start-up.
std::filesystem::path running_executable();

}  // namespace qel::updater
