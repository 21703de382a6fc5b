#include "shell/plugins.h"

#include <algorithm>
#include <cctype>

namespace qel::shell {
namespace {

std::optional<SaveKind> kind_of_extension(std::string ext) {
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const images[] = {"png", "jpg", "jpeg", "webp", "gif", "avif", "bmp", "svg"};
  static const char* const videos[] = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};
  for (const char* e : images)
    if (ext == e) return SaveKind::image;
  for (const char* e : videos)
    if (ext == e) return SaveKind::video;
  return std::nullopt;
}

// A relative default path goes into the folder for its kind; an absolute one stays as the page gave it.
std::optional<std::string> start_path(const PathResolver& paths, const SaveDialogOptions& options) {
  if (!options.default_path || options.default_path->empty()) return options.default_path;
  std::filesystem::path given(*options.default_path);
  if (given.is_absolute()) return options.default_path;
  auto folder = paths.save_dir(save_kind(options));
  if (!folder) return options.default_path;
  return PathResolver::join(*folder, given).string();
}

class DialogPlugin : public Plugin {
 public:
  DialogPlugin(FileDialog& dialog, const PathResolver& paths) : dialog_(dialog), paths_(paths) {}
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
    options.default_path = start_path(paths_, options);
    dialog_.save(options, [&out, call_id](std::optional<std::string> path) {
      out.reply(call_id, true, path ? Json(*path) : Json(nullptr));
    });
  }

 private:
  FileDialog& dialog_;
  const PathResolver& paths_;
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

std::unique_ptr<Plugin> make_dialog_plugin(FileDialog& dialog, const PathResolver& paths) {
  return std::make_unique<DialogPlugin>(dialog, paths);
}

SaveKind save_kind(const SaveDialogOptions& options) {
  if (options.default_path) {
    auto ext = std::filesystem::path(*options.default_path).extension().string();
    if (!ext.empty())
      if (auto kind = kind_of_extension(ext.substr(1))) return *kind;
  }
  // without a telling name: the kind every offered extension shares
  std::optional<SaveKind> shared;
  for (const auto& filter : options.filters)
    for (const auto& ext : filter.extensions) {
      auto kind = kind_of_extension(ext).value_or(SaveKind::other);
      if (shared && *shared != kind) return SaveKind::other;
      shared = kind;
    }
  return shared.value_or(SaveKind::other);
}
std::unique_ptr<Plugin> make_process_plugin(ProcessControl& process) {
  return std::make_unique<ProcessPlugin>(process);
}

}  // namespace qel::shell
