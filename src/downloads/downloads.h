#pragma once
// The transfer commands: a URL saved to a file with progress, or fetched as a data URL.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/channel.h"
#include "common/json.h"
#include "common/result.h"
#include "downloads/file_names.h"
#include "downloads/http_transfer.h"
#include "shell/paths.h"

namespace qel::downloads {

// A `DownloadProgress` message; `percent` is null when `total` is null or 0.
Json download_progress(std::uint64_t received, std::optional<std::uint64_t> total, const char* stage);

std::string download_error_text(const TransferError& error);

// The user's Downloads folder, with the USERPROFILE / HOMEDRIVE+HOMEPATH fallbacks.
Result<std::filesystem::path> downloads_dir(const shell::PathResolver& paths);

// Streams the rest of the body into `file`, one "downloading" message per chunk
// written and "finished" at the end. On failure the file is removed.
Status stream_to_file(HttpTransfer& response, OutputFile file, const ChannelPtr& channel);

Result<std::string> download_image_to_path(const std::string& url, const std::string& save_path,
                                           const ChannelPtr& on_progress, const TransferLimits& limits = {});

Result<std::string> download_image_to_downloads(const shell::PathResolver& paths, const std::string& url,
                                                const std::optional<std::string>& filename,
                                                const ChannelPtr& on_progress, const TransferLimits& limits = {});

// The largest body fetched as a data URL (what the platform's image proxy passes).
inline constexpr std::uint64_t kDataUrlLimit = 10 << 20;

Result<std::string> fetch_image_as_data_url(const std::string& url, const TransferLimits& limits = {});

}  // namespace qel::downloads
