#include "shell/plugins.h"

namespace qel::shell {
namespace {

class DialogPlugin : public Plugin {
 public:
  explicit DialogPlugin(FileDialog& dialog) : dialog_(dialog) {}
  std::string name() const override { return "dialog"; }
  void invoke(const std::string& command, const Json& args, BridgeOutput& out,
              std::uint64_t call_id) override {
    if (command != "save") {
      out.reply(call_id, false, "command plugin:dialog|" + command + " not found");
      return;
    }
    SaveDialogOptions options;
    if (auto p = args.find("defaultPath"); p != args.end() && p->is_string())
      options.default_path = p->get<std::string>();
    if (auto t = args.find("title"); t != args.end() && t->is_string()) options.title = t->get<std::string>();
    if (auto f = args.find("filters"); f != args.end() && f->is_array()) {
      for (const auto& item : *f) {
        if (!item.is_object()) continue;
        SaveDialogFilter filter;
        if (auto n = item.find("name"); n != item.end() && n->is_string()) filter.name = n->get<std::string>();
        if (auto e = item.find("extensions"); e != item.end() && e->is_array())
          for (const auto& ext : *e)
            if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
        options.filters.push_back(std::move(filter));
      }
    }
    dialog_.save(options, [&out, call_id](std::optional<std::string> path) {
      out.reply(call_id, true, path ? Json(*path) : Json(nullptr));
    });
  }

 private:
  FileDialog& dialog_;
};

class ProcessPlugin : public Plugin {
 public:
  explicit ProcessPlugin(ProcessControl& process) : process_(process) {}
  std::string name() const override { return "process"; }
  void invoke(const std::string& command, const Json& args, BridgeOutput& out,
              std::uint64_t call_id) override {
    if (command == "restart") process_.restart();
    if (command == "exit") {
      int code = 0;
      if (auto c = args.find("code"); c != args.end() && c->is_number_integer()) code = c->get<int>();
      process_.exit(code);
    }
    out.reply(call_id, false, "command plugin:process|" + command + " not found");
  }

 private:
  ProcessControl& process_;
};

class PathPlugin : public Plugin {
 public:
  explicit PathPlugin(const PathResolver& paths) : paths_(paths) {}
  std::string name() const override { return "path"; }
  void invoke(const std::string& command, const Json&, BridgeOutput& out, std::uint64_t call_id) override {
    if (command != "download_dir") {
      out.reply(call_id, false, "command plugin:path|" + command + " not found");
      return;
    }
    auto dir = paths_.download_dir();
    if (dir) {
      out.reply(call_id, true, dir->string());
    } else {
      out.reply(call_id, false, "无法定位下载目录");
    }
  }

 private:
  const PathResolver& paths_;
};

// The watcher looks for short share texts every 1.5 s: a longer text is answered as none rather
// than sent to the page again and again.
constexpr std::size_t kClipboardTextLimit = 64 * 1024;

class ClipboardPlugin : public Plugin {
 public:
  explicit ClipboardPlugin(Clipboard& clipboard) : clipboard_(clipboard) {}
  std::string name() const override { return "clipboard"; }
  void invoke(const std::string& command, const Json&, BridgeOutput& out, std::uint64_t call_id) override {
    if (command == "read_text") {
      clipboard_.read_text([&out, call_id](std::optional<std::string> text) {
        bool usable = text && text->size() <= kClipboardTextLimit;
        out.reply(call_id, true, usable ? Json(*text) : Json(nullptr));
      });
    } else if (command == "clear") {
      clipboard_.clear();
      out.reply(call_id, true, Json(nullptr));
    } else {
      out.reply(call_id, false, "command plugin:clipboard|" + command + " not found");
    }
  }

 private:
  Clipboard& clipboard_;
};

}  // namespace

std::unique_ptr<Plugin> make_clipboard_plugin(Clipboard& clipboard) {
  return std::make_unique<ClipboardPlugin>(clipboard);
}
std::unique_ptr<Plugin> make_path_plugin(const PathResolver& paths) { return std::make_unique<PathPlugin>(paths); }

std::unique_ptr<Plugin> make_dialog_plugin(FileDialog& dialog) { return std::make_unique<DialogPlugin>(dialog); }
std::unique_ptr<Plugin> make_process_plugin(ProcessControl& process) {
  return std::make_unique<ProcessPlugin>(process);
}

}  // namespace qel::shell
