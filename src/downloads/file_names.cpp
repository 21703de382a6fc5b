#include "downloads/file_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "common/time.h"
#include "downloads/output_file_os.h"

namespace qel::downloads {
namespace {

// One character as UTF-8 text; a byte that starts no valid sequence becomes U+FFFD.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size() || !is_valid_utf8(s.substr(i, n))) {
      out.push_back("\xEF\xBF\xBD");
      ++i;
    } else {
      out.push_back(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_replaced(std::string_view ch) {
  if (ch.size() == 1) {
    auto c = static_cast<unsigned char>(ch[0]);
    return c <= 0x1F || c == 0x7F || std::string_view("\"*/:<>?\\|").find(ch[0]) != std::string_view::npos;
  }
  // U+0080 to U+009F: C2 80 … C2 9F
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC2 && static_cast<unsigned char>(ch[1]) <= 0x9F;
}

// White space and dots off both ends until neither is left: one pass of each
// can uncover the other ("x. ." would keep a trailing dot).
std::string_view strip_ends(std::string_view s) {
  for (;;) {
    std::string_view t = trim(s);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.size() == s.size()) return s;
    s = t;
  }
}

// At most `max` bytes, cut on a character boundary, with no dot or space left at the cut.
std::string fit_bytes(std::string_view s, std::size_t max) { return std::string(strip_ends(utf8_prefix(s, max))); }

std::string_view before_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

// The last component of a path with "/" or "\" separators; none for "..".
std::optional<std::string_view> last_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  auto sep = path.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (last.empty() || last == "..") return std::nullopt;
  return last;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> extension_from_content_type(std::string_view content_type) {
  std::string lower = ascii_lower(content_type);
  for (std::string_view known : {"jpeg", "jpg", "png", "webp", "gif", "avif"}) {
    if (lower.find(known) != std::string::npos) return std::string(known == "jpeg" ? "jpg" : known);
  }
  return std::nullopt;
}

std::optional<std::string> extension_from_url(std::string_view url) {
  auto last = last_component(before_query(url));
  if (!last) return std::nullopt;
  auto dot = last->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext = ascii_lower(last->substr(dot + 1));
  if (ext == "jpeg" || ext == "jpg") return "jpg";
  if (ext == "png" || ext == "webp" || ext == "gif" || ext == "avif") return ext;
  return std::nullopt;
}

// The new file, or the errno of the failed create.
std::variant<OutputFile, int> open_new(const std::filesystem::path& path) {
  auto opened = os::create_new(path);
  if (auto* err = std::get_if<int>(&opened)) return *err;
  return OutputFile(path, std::get<os::Descriptor>(opened).fd);
}

Result<OutputFile> created(std::variant<OutputFile, int> opened) {
  if (auto* err = std::get_if<int>(&opened)) return fail("创建图片文件失败: " + errno_text(*err));
  return std::get<OutputFile>(std::move(opened));
}

}  // namespace

bool is_device_name(std::string_view name) {
  std::string base = ascii_lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

std::string sanitize_file_name(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (std::string_view ch : characters(name)) replaced += is_replaced(ch) ? std::string_view("_") : ch;

  std::string_view s = strip_ends(replaced);
  std::string prefixed;
  if (is_device_name(s)) {
    prefixed.append("_").append(s);
    s = prefixed;
  }
  auto chars = characters(s);
  if (chars.size() <= kMaxFileNameChars) return fit_bytes(s, kMaxFileNameBytes);
  std::string cut;
  for (std::size_t i = 0; i < kMaxFileNameChars; ++i) cut += chars[i];
  // The cut may end on a dot or a space again.
  return fit_bytes(cut, kMaxFileNameBytes);
}

std::string image_file_name(const std::optional<std::string>& proposed, std::string_view url,
                            std::string_view content_type) {
  std::string base;
  if (proposed) base = sanitize_file_name(*proposed);
  if (base.empty()) {
    if (auto last = last_component(before_query(url))) base = sanitize_file_name(*last);
  }
  if (base.empty()) base = kDefaultBaseName;
  if (base.find('.') != std::string::npos) return base;
  auto ext = extension_from_content_type(content_type);
  if (!ext) ext = extension_from_url(url);
  std::string dot_ext = ".";
  dot_ext += ext.value_or("png");
  // 180 Chinese characters are 540 bytes: the name must fit with what is added.
  return fit_bytes(base, kMaxFileNameBytes - dot_ext.size()) + dot_ext;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      keep_(other.keep_) {
  other.keep_ = true;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) os::close_file(fd_);
  if (!keep_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_.empty() ? path_ : temporary_, ignored);
  }
}

Result<OutputFile> OutputFile::create_replacing(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail("创建图片文件失败: " + errno_text(EISDIR));
  // A link the user picked is written through, as opening it would, not replaced.
  fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : path;
  if (ec) target = path;
  // Beside the target, so that the final rename stays on one file system and is atomic.
  fs::path dir = target.parent_path();
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".qel-download-%08x.part", random());
    auto opened = open_new(dir / name);
    if (auto* err = std::get_if<int>(&opened); err && *err == EEXIST && attempt < 16) continue;
    auto file = created(std::move(opened));
    if (!file) return file;
    // A replaced file keeps its permissions.
    os::copy_permissions(target, file->fd_);
    file->temporary_ = std::exchange(file->path_, target);
    return file;
  }
}

Status OutputFile::write(std::string_view data) {
  if (int err = os::write_all(fd_, data)) return fail(errno_text(err));
  return ok_status();
}

Status OutputFile::close_and_keep() {
  if (int err = os::close_file(std::exchange(fd_, -1))) return fail(errno_text(err));
  if (!temporary_.empty()) {
    if (int err = os::replace_file(temporary_, path_)) return fail(errno_text(err));
  }
  keep_ = true;
  return ok_status();
}

Result<OutputFile> unique_path(const std::filesystem::path& dir, const std::string& file_name) {
  auto claim = [&](const std::string& name) { return open_new(dir / path_from_utf8(name)); };
  auto taken = [](const std::variant<OutputFile, int>& r) {
    return std::holds_alternative<int>(r) && std::get<int>(r) == EEXIST;
  };

  auto first = claim(file_name);
  if (!taken(first)) return created(std::move(first));

  auto dot = file_name.rfind('.');
  bool has_ext = dot != std::string::npos && dot != 0;
  std::string stem = has_ext ? file_name.substr(0, dot) : file_name;
  std::string ext = has_ext ? file_name.substr(dot) : "";
  if (stem.empty()) stem = kDefaultBaseName;

  auto variant = [&](std::int64_t n) {
    std::string suffix = "-";
    suffix.append(std::to_string(n)).append(ext);
    std::string name = stem;
    // A name that fills the limit still gets its suffix; the stem gives way.
    if (name.size() + suffix.size() > kMaxFileNameBytes && suffix.size() < kMaxFileNameBytes) {
      std::string cut = fit_bytes(stem, kMaxFileNameBytes - suffix.size());
      if (!cut.empty()) name = std::move(cut);
    }
    return claim(name + suffix);
  };
  for (int n = 1; n <= 999; ++n) {
    auto r = variant(n);
    if (!taken(r)) return created(std::move(r));
  }
  // Exclusive as well: if even this name is taken, failing beats replacing someone's file.
  return created(variant(unix_seconds()));
}

}  // namespace qel::downloads
