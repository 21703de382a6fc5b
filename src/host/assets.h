#pragma once
// The front end's build output, embedded brotli-compressed in the executable.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel::host {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/…"
  const unsigned char* data;
  std::size_t size;      // compressed
  std::size_t raw_size;  // decompressed
};

// The table generated at build time from the web build.
std::span<const EmbeddedAsset> embedded_assets();
// The version this build reports (and the self-updater compares against); generated with the assets.
const char* app_version();

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                             std::size_t raw_size);

// MIME type from the file's extension, else from its first bytes.
std::string mime_type(std::string_view path, std::string_view content);

struct ServedAsset {
  std::string mime;
  std::string body;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets);
  // "/" and paths that match no file answer with index.html, so the page's
  // history-mode routes survive a reload. None only if index.html itself is missing.
  std::optional<ServedAsset> serve(std::string_view request_path) const;
  std::size_t size() const { return by_path_.size(); }

 private:
  std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
};

}  // namespace qel::host
