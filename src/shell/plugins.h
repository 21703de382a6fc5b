#pragma once
// The shell's plug-ins. The host lists them once, at start-up (host/shell_plugins.cpp).
#include <memory>

#include "shell/shell.h"

namespace qel::shell {

// "plugin:dialog|save" {defaultPath?, filters?: [{name, extensions}], title?} → path or null.
std::unique_ptr<Plugin> make_dialog_plugin(FileDialog& dialog);
// "plugin:process|restart", "plugin:process|exit" {code?}.
std::unique_ptr<Plugin> make_process_plugin(ProcessControl& process);
// "plugin:path|download_dir" → path.
std::unique_ptr<Plugin> make_path_plugin(const PathResolver& paths);

}  // namespace qel::shell
