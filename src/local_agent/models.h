#pragma once
// The model manifest check, the downloader's status file, and the supervised download.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "local_agent/state.h"

namespace qel::local_agent {

struct BootstrapStatus {
  std::string phase;
  int progress = 0;
  std::string message, current_file, error;
  bool models_ready = false;
  // Keys in order: phase, progress, message, currentFile, error, modelsReady.
  Json to_json() const;
};

// Quick mode compares lengths only; full mode also compares SHA-256 digests.
bool verify_models(const std::filesystem::path& root, const std::filesystem::path& data_dir, bool full);

BootstrapStatus read_bootstrap_status(const std::filesystem::path& data_dir);
void write_bootstrap_status(const std::filesystem::path& data_dir, std::string_view phase, int progress,
                            std::string_view message);

// Runs the downloader script and waits for it, polling every 500 ms. Blocks for the whole
// download; uses state.downloader as the downloader slot, and an emptied slot means cancelled.
// `stop_mark` is the state's stop count the calling task started under (now, when
// not given); a stop since then cancels the download, also before it starts.
Status ensure_models(LocalAgentService& state, const std::string& python, const std::filesystem::path& root,
                     const std::filesystem::path& data_dir,
                     std::optional<std::uint64_t> stop_mark = std::nullopt);

}  // namespace qel::local_agent
