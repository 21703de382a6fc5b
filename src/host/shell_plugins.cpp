#include "host/shell_plugins.h"

#include "host/assets.h"
#include "host/build_settings.h"
#include "shell/plugins.h"
#include "updater/plugin.h"

namespace qel::host {

std::vector<std::unique_ptr<shell::Plugin>> shell_plugins(shell::Shell& shell, shell::FileDialog* dialog) {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  // The core path and clipboard commands every shell answers, then the plug-ins in their fixed order:
  // file dialog, process, self-updater.
  plugins.push_back(shell::make_path_plugin(shell.paths()));
  plugins.push_back(shell::make_clipboard_plugin(shell.clipboard()));
  plugins.push_back(shell::make_dialog_plugin(dialog ? *dialog : shell.file_dialog(), shell.paths()));
  plugins.push_back(shell::make_process_plugin(shell.process()));
  updater::UpdaterSettings update;
  update.endpoint = kUpdateEndpoint;
  update.public_key = kUpdaterPublicKey;
  update.current_version = app_version();
  update.executable = updater::running_executable();
  plugins.push_back(updater::make_updater_plugin(std::make_shared<const updater::Updater>(update)));
  return plugins;
}

}  // namespace qel::host
