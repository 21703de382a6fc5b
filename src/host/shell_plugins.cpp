#include "host/shell_plugins.h"

#include "common/os_paths.h"
#include "host/assets.h"
#include "host/build_settings.h"
#include "shell/plugins.h"
#include "updater/install.h"
#include "updater/plugin.h"

namespace qel::host {

void register_shell_plugins(shell::CommandRegistry& registry, shell::Shell& shell, shell::FileDialog* dialog) {
  // The core path and clipboard commands every shell answers, then the plug-ins in their fixed order:
  // file dialog, process, self-updater.
  shell::register_path_plugin(registry, shell.paths());
  shell::register_clipboard_plugin(registry, shell.clipboard());
  shell::register_dialog_plugin(registry, dialog ? *dialog : shell.file_dialog(), shell.paths());
  shell::register_process_plugin(registry, shell.process());
  updater::UpdaterSettings update;
  update.endpoint = kUpdateEndpoint;
  update.public_key = kUpdaterPublicKey;
  update.current_version = app_version();
  update.executable = running_executable();
  updater::remove_replaced_files(update.executable);
  updater::register_updater_plugin(registry, std::make_shared<const updater::Updater>(update));
}

}  // namespace qel::host
