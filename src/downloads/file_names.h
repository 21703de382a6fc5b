#pragma once
// How a downloaded file is named and where in a folder it lands.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qel::downloads {

inline constexpr std::string_view kDefaultBaseName = "qel-image";
inline constexpr std::size_t kMaxFileNameChars = 180;
// The name limit of the usual Linux file systems (and NTFS counts 255 UTF-16 units).
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A name safe on every desktop file system: no control or reserved characters,
// no dots or white space at either end, at most 180 characters and 255 bytes of
// UTF-8; possibly empty.
std::string sanitize_file_name(std::string_view name);

// Windows opens a device for these names, with any extension ("NUL.txt", "con.tar.gz"), in every folder.
bool is_device_name(std::string_view name);

// The proposed name, else the URL's last path component, else "qel-image";
// an extension from the content type or the URL is added when it has none, the
// base cut so that the whole name stays within 255 bytes.
std::string image_file_name(const std::optional<std::string>& proposed, std::string_view url,
                            std::string_view content_type);

// An open file that a download writes into. Unless kept, it is removed when
// dropped, so a failed transfer leaves nothing behind.
class OutputFile {
 public:
  OutputFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  // Writes into a temporary file beside `path`, which takes its place only when kept:
  // until then an existing file there stays as it was.
  static Result<OutputFile> create_replacing(const std::filesystem::path& path);

  // Where the file ends up once kept.
  const std::filesystem::path& path() const { return path_; }
  // Errors are the system's text.
  Status write(std::string_view data);
  Status close_and_keep();

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty when written in place
  int fd_ = -1;
  bool keep_ = false;
};

// Claims a free name in `dir`: the name itself, else stem-1 … stem-999, else
// stem-<unix seconds>, the stem cut where the suffix would pass 255 bytes. Each
// candidate is created exclusively, so two downloads of one name can never end
// up in the same file.
Result<OutputFile> unique_path(const std::filesystem::path& dir, const std::string& file_name);

}  // namespace qel::downloads
