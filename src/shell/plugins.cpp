#include "shell/plugins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/files.h"
#include "common/tasks.h"

namespace qel::shell {
namespace {

// The watcher looks for short share texts after every copy: a longer text is answered as none
// rather than sent to the page.
constexpr std::size_t kClipboardTextLimit = 64 * 1024;

// A reply that the first of several answers settles.
class FirstAnswer {
 public:
  explicit FirstAnswer(Reply reply) : reply_(std::move(reply)) {}
  void answer(Result<Json> result) {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      if (!reply_) return;
      reply = std::move(reply_);
      reply_ = nullptr;
    }
    settled_.notify_all();
    reply(std::move(result));
  }
  // Answers `late` after `limit` unless an answer came first.
  static void answer_after(const std::shared_ptr<FirstAnswer>& self, std::chrono::milliseconds limit, Json late) {
    {
      std::lock_guard lock(self->mutex_);
      if (!self->reply_) return;
    }
    background_tasks().spawn([self, limit, late = std::move(late)] {
      {
        std::unique_lock lock(self->mutex_);
        if (self->settled_.wait_for(lock, limit, [&] { return !self->reply_; })) return;
      }
      self->answer(late);
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  Reply reply_;
};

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
  auto given = path_from_utf8(*options.default_path);
  if (given.is_absolute()) return options.default_path;
  auto folder = paths.save_dir(save_kind(options));
  if (!folder) return options.default_path;
  return path_text(*folder / given);
}

}  // namespace

SaveKind save_kind(const SaveDialogOptions& options) {
  if (options.default_path) {
    auto ext = path_text(path_from_utf8(*options.default_path).extension());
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

void register_dialog_plugin(CommandRegistry& registry, FileDialog& dialog, const PathResolver& paths) {
  registry.add({"plugin:dialog|save",
                RunMode::Ui,
                {{"defaultPath", ArgType::OptionalText},
                 {"filters", ArgType::OptionalFileFilters},
                 {"title", ArgType::OptionalText}},
                nullptr,
                [&dialog, &paths](const Args& a, Reply reply) {
                  SaveDialogOptions options{a.optional_text("defaultPath"), a.file_filters("filters"),
                                            a.optional_text("title")};
                  // The toolkit reads the path as a C string: a NUL would offer a shorter one.
                  if (options.default_path && has_nul(*options.default_path))
                    return reply(fail("打开保存对话框失败: " + errno_text(EINVAL)));
                  options.default_path = start_path(paths, options);
                  dialog.save(options, [reply](std::optional<std::string> path) {
                    reply(path ? Json(*path) : Json(nullptr));
                  });
                }});
}

void register_clipboard_plugin(CommandRegistry& registry, Clipboard& clipboard) {
  registry.add({"plugin:clipboard|read_text", RunMode::Ui, {}, nullptr, [&clipboard](const Args&, Reply reply) {
                  // An owner that never answers would hold the read for the toolkit's own limit
                  // (30 s in GTK), while the watcher asks again at the next copy.
                  auto first = std::make_shared<FirstAnswer>(std::move(reply));
                  clipboard.read_text([first](std::optional<std::string> text) {
                    bool usable = text && text->size() <= kClipboardTextLimit;
                    first->answer(usable ? Json(*text) : Json(nullptr));
                  });
                  FirstAnswer::answer_after(first, kClipboardReadLimit, Json(nullptr));
                }});
  registry.add({"plugin:clipboard|clear", RunMode::Ui, {}, [&clipboard](const Args&) -> Result<Json> {
                  clipboard.clear();
                  return Json(nullptr);
                }});
  // Both run on the UI thread: the channel needs no lock.
  auto watcher = std::make_shared<ChannelPtr>();
  clipboard.on_change([watcher] {
    if (*watcher) (*watcher)->send(Json::object());
  });
  registry.add({"plugin:clipboard|watch", RunMode::Ui, {{"onChange", ArgType::Channel}},
                [watcher](const Args& a) -> Result<Json> {
                  *watcher = a.channel("onChange");
                  return Json(nullptr);
                }});
}

void register_process_plugin(CommandRegistry& registry, ProcessControl& process) {
  // Neither answers: the process ends.
  registry.add({"plugin:process|restart", RunMode::Ui, {}, nullptr, [&process](const Args&, Reply) { process.restart(); }});
  registry.add({"plugin:process|exit", RunMode::Ui, {{"code", ArgType::OptionalInteger}}, nullptr,
                [&process](const Args& a, Reply) { process.exit(a.optional_integer("code").value_or(0)); }});
}

void register_path_plugin(CommandRegistry& registry, const PathResolver& paths) {
  registry.add({"plugin:path|download_dir", RunMode::Ui, {}, [&paths](const Args&) -> Result<Json> {
                  auto dir = paths.download_dir();
                  if (!dir) return fail("无法定位下载目录");
                  return Json(path_text(*dir));
                }});
}

}  // namespace qel::shell
