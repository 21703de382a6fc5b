#pragma once
// The shell's plug-ins: commands of the one registry, named "plugin:<name>|<command>". The host
// registers them once, at start-up (host/shell_plugins.cpp).
#include <chrono>
#include <cstdio>
#include <string>

#include "shell/command_registry.h"
#include "shell/shell.h"

namespace qel::shell {

// "plugin:dialog|save" {defaultPath?, filters?: [{name, extensions}], title?} → path or null.
// A relative default path (a bare file name) starts in the folder for its kind (`save_dir`).
void register_dialog_plugin(CommandRegistry& registry, FileDialog& dialog, const PathResolver& paths);
// The kind a save dialog is for: the default path's extension, else the filters' extensions.
SaveKind save_kind(const SaveDialogOptions& options);
// Answers every save dialog with one fixed path and shows nothing. Only for automated tests of the
// real window, which cannot reach a native dialog; the host enables it together with WebDriver control.
class FixedSaveDialog : public FileDialog {
 public:
  explicit FixedSaveDialog(std::string path) : path_(std::move(path)) {}
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override {
    // the tests read where the dialog would have started from the window's log
    std::fprintf(stderr, "qelai: save dialog at %s\n", options.default_path.value_or("").c_str());
    done(path_);
  }

 private:
  std::string path_;
};

// "plugin:clipboard|read_text" → text or null; "plugin:clipboard|clear" → null. The page's share-token
// watcher reads through these because the web view refuses clipboard reads outside a user gesture.
// A read that the clipboard's owner leaves unanswered is answered null after the limit.
// "plugin:clipboard|watch" {onChange} → null: from then on every change of the clipboard sends {} on
// that channel, so the watcher reads only when there is something new; a later watch (the page
// reloaded) replaces the earlier one.
inline constexpr std::chrono::milliseconds kClipboardReadLimit{1000};
void register_clipboard_plugin(CommandRegistry& registry, Clipboard& clipboard);
// "plugin:process|restart", "plugin:process|exit" {code?}.
void register_process_plugin(CommandRegistry& registry, ProcessControl& process);
// "plugin:path|download_dir" → path.
void register_path_plugin(CommandRegistry& registry, const PathResolver& paths);

}  // namespace qel::shell
