#pragma once
// The self-updater: asks the update endpoint, downloads the package, checks its
// minisign signature and installs it. Every call blocks; the plug-in runs them off the UI thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "updater/feed.h"
#include "updater/install.h"

namespace qel::updater {

// The largest update package taken, with ample room: the per-user installation (the executable
// and the live-agent's sources) is a few MiB, and models never come with it.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;

struct UpdaterSettings {
  // The endpoint template with "{{target}}", "{{arch}}" and "{{current_version}}".
  std::string endpoint;
  // Base64 of the two-line minisign public-key file.
  std::string public_key;
  std::string current_version;
  std::string target = kUpdateTarget;
  std::string arch = "x86_64";
  // The running installation's executable.
  std::filesystem::path executable;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  const UpdaterSettings& settings() const { return settings_; }
  bool can_install() const;

  // None when the endpoint offers nothing newer.
  Result<std::optional<UpdateInfo>> check() const;
  // Downloads to a temporary file (removed in every case), verifies, installs. A package
  // longer than it declares or than the settings' maximum is refused while it arrives.
  Status download_and_install(const UpdateInfo& update, const DownloadEvents& events) const;

 private:
  Status download_verify_install(const UpdateInfo& update, const DownloadEvents& events) const;

  UpdaterSettings settings_;
};

}  // namespace qel::updater
