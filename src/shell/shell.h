#pragma once
// The desktop shell as the host sees it: one window on a system web view, the
// asset scheme, the command bridge, the path resolver and the primitives the plug-ins use.
// Backends live beside this file (gtk/ today); nothing above it sees their toolkits.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "shell/command_registry.h"
#include "shell/paths.h"

namespace qel::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = true;
  bool decorations = true;
  bool resizable = true;
  bool closable = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool always_on_top = false;
};

struct AssetReply {
  int status = 200;
  std::string mime;
  std::string body;
};

// Answers a request of the asset scheme for a path ("/index.html", "/chat").
using AssetHandler = std::function<AssetReply(const std::string& path)>;

// Host → page messages. Safe to call from any thread; delivered on the UI
// thread in the order sent.
class BridgeOutput {
 public:
  virtual ~BridgeOutput() = default;
  virtual void reply(std::uint64_t call_id, bool ok, const Json& value) = 0;
  virtual void channel_message(std::uint64_t channel_id, const Json& message) = 0;
};

// One call from the page, answered once under its id (BridgeOutput::reply, from any thread).
struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  Json args;
};

struct SaveDialogOptions {
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  std::optional<std::string> title;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the save dialog; `done` receives the chosen path, or none when cancelled. UI thread.
  virtual void save(const SaveDialogOptions& options,
                    std::function<void(std::optional<std::string>)> done) = 0;
};

// The system clipboard's plain text. UI thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // `done` receives the text, or none when the clipboard holds no text.
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
  virtual void clear() = 0;
  // `changed` runs after every change of the clipboard, a copy in this window or in another
  // program (the last one set stays). May be set before the window opens.
  virtual void on_change(std::function<void()> changed) = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  [[noreturn]] virtual void restart() = 0;
  [[noreturn]] virtual void exit(int code) = 0;
};

struct ShellConfig {
  std::string app_id;  // names the page's storage folder
  WindowConfig window;
  std::string start_url;                     // "qel://app/index.html", or the dev server
  std::vector<std::string> allowed_origins;  // origins that may reach the bridge and be navigated to
  AssetHandler assets;
  // Every call of the page, the plug-ins' ("plugin:<name>|<command>") and the host's alike;
  // called on the UI thread, must not block.
  std::function<void(const PageCall&, BridgeOutput&)> invoke;
  // Page signals ("mounted"); optional.
  std::function<void(const std::string&)> on_signal;
  // Where a web address the user opens from the page goes instead of the window; the system
  // browser when unset.
  std::function<void(const std::string& url)> open_outside;
  bool allow_automation = false;  // WebDriver control, only when launched for it
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual const PathResolver& paths() const = 0;
  virtual FileDialog& file_dialog() = 0;
  virtual ProcessControl& process() = 0;
  virtual Clipboard& clipboard() = 0;
  // Opens the window and runs the event loop until the application exits. The backend hands
  // every message of an allowed page to a PageRouter (shell/router.h) and delivers its answers.
  virtual Status run(const ShellConfig& config) = 0;
};

// Provided by the backend that the build selects; fails when its toolkit cannot be loaded.
Result<std::unique_ptr<Shell>> create_shell(int argc, char** argv);
// The path resolver alone, usable without a display.
std::unique_ptr<PathResolver> create_path_resolver();

}  // namespace qel::shell
