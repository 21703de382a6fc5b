#include "host/shell_plugins.h"

#include "shell/plugins.h"

namespace qel::host {

std::vector<std::unique_ptr<shell::Plugin>> shell_plugins(shell::Shell& shell, shell::FileDialog* dialog) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  // The core path commands every shell answers, then the plug-ins in their fixed order:
  // file dialog, process (and the self-updater after them).
  plugins.push_back(shell::make_path_plugin(shell.paths()));
  plugins.push_back(shell::make_dialog_plugin(dialog ? *dialog : shell.file_dialog()));
  plugins.push_back(shell::make_process_plugin(shell.process()));
  return plugins;
}

}  // namespace qel::host
