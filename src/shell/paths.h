#pragma once
#include <filesystem>
#include <optional>

namespace qel::shell {

// What a save dialog saves, for the folder it starts in.
enum class SaveKind { image, video, other };

// Where the application's files live, as the platform reports it.
class PathResolver {
 public:
  virtual ~PathResolver() = default;
  // Directory that holds the application's bundled resources.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // The user's roaming application-data folder (XDG data home on Linux), without the app's own folder.
  virtual std::optional<std::filesystem::path> roaming_data_dir() const = 0;
  // The user's Downloads folder as the desktop reports it.
  virtual std::optional<std::filesystem::path> download_dir() const = 0;
  // The existing folder a save dialog starts in: the user's Pictures for images, Videos for videos,
  // Downloads for the rest; a missing one falls back to Downloads, then the home folder.
  virtual std::optional<std::filesystem::path> save_dir(SaveKind kind) const = 0;
};

// Fixed answers, for the headless runner's overrides and for tests.
class FixedPaths : public PathResolver {
 public:
  std::optional<std::filesystem::path> resource, roaming, downloads, pictures, videos;
  std::optional<std::filesystem::path> resource_dir() const override { return resource; }
  std::optional<std::filesystem::path> roaming_data_dir() const override { return roaming; }
  std::optional<std::filesystem::path> download_dir() const override { return downloads; }
  std::optional<std::filesystem::path> save_dir(SaveKind kind) const override {
    const auto& own = kind == SaveKind::image ? pictures : kind == SaveKind::video ? videos : downloads;
    return own ? own : downloads;
  }
};

}  // namespace qel::shell
