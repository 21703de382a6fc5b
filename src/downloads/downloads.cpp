#include "downloads/downloads.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/environment.h"
#include "common/files.h"
#include "common/text.h"
#include "downloads/output_file_os.h"

namespace qel::downloads {
namespace {

void send(const ChannelPtr& channel, const Json& message) {
  if (channel) channel->send(message);
}

bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

// The Content-Type value when it is plain visible ASCII, else none.
std::optional<std::string> usable_content_type(const HttpTransfer& response) {
  const auto& ct = response.content_type();
  if (ct && is_visible_ascii(*ct)) return ct;
  return std::nullopt;
}

// Builds the client, sends the GET and checks the status: no file exists before this succeeds.
Result<std::unique_ptr<HttpTransfer>> start_request(const std::string& url, const TransferLimits& limits,
                                                    const ChannelPtr& starting_channel) {
  auto transfer = HttpTransfer::create(limits);
  if (!transfer) return fail("创建下载请求失败: " + transfer.error());
  send(starting_channel, download_progress(0, std::nullopt, "starting"));
  if (auto error = (*transfer)->send(url)) return fail(download_error_text(*error));
  long status = (*transfer)->status();
  if (status < 200 || status > 299) return fail("图片请求失败: " + std::to_string(status));
  return std::move(transfer.value());
}

// Appends the Base64 of `data` to `out`.
void append_base64(std::string& out, std::string_view data) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The encoder writes a terminating NUL, which is dropped again.
  const std::size_t encoded = sodium_base64_encoded_len(data.size(), kVariant);
  const std::size_t base = out.size();
  out.resize(base + encoded);
  sodium_bin2base64(out.data() + base, encoded, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    kVariant);
  out.resize(base + encoded - 1);
}

bool is_video(const HttpTransfer& response) {
  const auto& type = response.content_type();
  if (!type || type->size() < 6) return false;
  return std::equal(type->begin(), type->begin() + 6, "video/",
                    [](char a, char b) { return (a | 0x20) == b; });
}

std::optional<std::string> env(const char* name) {
  auto v = env_utf8(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

Json download_progress(std::uint64_t received, std::optional<std::uint64_t> total, const char* stage) {
  Json m = Json::object();
  m["received"] = received;
  m["total"] = total ? Json(*total) : Json(nullptr);
  if (total && *total > 0) {
    auto percent = static_cast<unsigned __int128>(received) * 100 / *total;
    m["percent"] = static_cast<std::uint64_t>(std::min<unsigned __int128>(percent, 100));
  } else {
    m["percent"] = nullptr;
  }
  m["stage"] = stage;
  return m;
}

std::string download_error_text(const TransferError& error) {
  if (error.timed_out) return "图片下载超时，请检查网络后重试";
  return "下载图片失败: " + error.description;
}

Result<std::filesystem::path> downloads_dir(const shell::PathResolver& paths) {
  if (auto dir = paths.download_dir()) return *dir;
  if (auto profile = env("USERPROFILE")) return path_from_utf8(*profile) / "Downloads";
  auto drive = env("HOMEDRIVE");
  auto home = env("HOMEPATH");
  if (drive && home) return path_from_utf8(*drive + *home) / "Downloads";
  return fail("无法定位下载目录");
}

Status stream_to_file(HttpTransfer& response, OutputFile file, const ChannelPtr& channel) {
  // A large video on a slow link outlasts the overall limit; it runs while data keeps arriving.
  if (is_video(response)) response.lift_overall_limit();
  const auto total = response.content_length();
  std::uint64_t received = 0;
  send(channel, download_progress(0, total, "downloading"));
  // Each piece goes to the file as curl delivers it: no copy of the body in between.
  std::optional<std::string> write_error;
  response.set_body_sink([&](std::string_view piece) {
    if (auto written = file.write(piece); !written) write_error = written.error();
    return !write_error;
  });
  for (;;) {
    BodyRead read = response.next_chunk();
    if (write_error) return fail("写入图片文件失败: " + *write_error);
    if (read.kind == BodyRead::Failed) return fail(download_error_text(read.error));
    if (read.kind == BodyRead::End) break;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    received = read.length > max - received ? max : received + read.length;
    send(channel, download_progress(received, total, "downloading"));
  }
  // A failed close can lose the last writes; it is reported rather than taken for success.
  if (auto closed = file.close_and_keep(); !closed) return fail("写入图片文件失败: " + closed.error());
  send(channel, download_progress(received, total, "finished"));
  return ok_status();
}

Result<std::string> download_image_to_path(const std::string& url, const std::string& save_path,
                                           const ChannelPtr& on_progress, const TransferLimits& limits) {
  std::string trimmed = trim_copy(save_path);
  if (trimmed.empty()) return fail("保存路径不能为空");
  if (has_nul(trimmed)) return fail("创建图片文件失败: " + errno_text(EINVAL));
  std::filesystem::path target = path_from_utf8(trimmed);
  if (os::is_reserved_name(target.filename())) return fail("创建图片文件失败: " + errno_text(EINVAL));
  if (auto parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("创建保存目录失败: " + system_error_text(ec));
  }
  auto response = start_request(url, limits, on_progress);
  if (!response) return fail(response.error());
  auto file = OutputFile::create_replacing(target);
  if (!file) return fail(file.error());
  if (auto streamed = stream_to_file(**response, std::move(file.value()), on_progress); !streamed)
    return fail(streamed.error());
  return trimmed;
}

Result<std::string> download_image_to_downloads(const shell::PathResolver& paths, const std::string& url,
                                                const std::optional<std::string>& filename,
                                                const ChannelPtr& on_progress, const TransferLimits& limits) {
  auto dir = downloads_dir(paths);
  if (!dir) return fail(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("创建下载目录失败: " + system_error_text(ec));
  auto response = start_request(url, limits, nullptr);
  if (!response) return fail(response.error());
  std::string name = image_file_name(filename, url, usable_content_type(**response).value_or(""));
  // The name is claimed only now, after a success status: a failed request leaves no file.
  auto file = unique_path(*dir, name);
  if (!file) return fail(file.error());
  std::string path = path_text(file->path());
  if (auto streamed = stream_to_file(**response, std::move(file.value()), on_progress); !streamed)
    return fail(streamed.error());
  return path;
}

Result<std::string> fetch_image_as_data_url(const std::string& url, const TransferLimits& limits) {
  std::string trimmed = trim_copy(url);
  if (trimmed.empty()) return fail("图片地址不能为空");
  auto response = start_request(trimmed, limits, nullptr);
  if (!response) return fail(response.error());
  std::string mime = usable_content_type(**response).value_or("image/jpeg");
  mime = trim_copy(std::string_view(mime).substr(0, mime.find(';')));
  // The body and its Base64 are held together in memory: an answer past the cap is refused,
  // on its declared length at once, else as soon as the streamed body passes it.
  const std::string too_large = "图片过大: 超过 " + std::to_string(kDataUrlLimit >> 20) + " MB";
  if (auto declared = (*response)->content_length(); declared && *declared > kDataUrlLimit) return fail(too_large);
  std::string body;
  // Reserved once: growing by doubling would hold the old and the new buffer at the same time.
  body.reserve(std::min((*response)->content_length().value_or(kDataUrlLimit), kDataUrlLimit));
  bool over = false;
  (*response)->set_body_sink([&](std::string_view piece) {
    over = piece.size() > kDataUrlLimit - body.size();
    if (!over) body.append(piece);
    return !over;
  });
  for (;;) {
    BodyRead read = (*response)->next_chunk();
    if (over) return fail(too_large);
    if (read.kind == BodyRead::Failed) return fail(download_error_text(read.error));
    if (read.kind == BodyRead::End) break;
  }
  std::string data_url = "data:" + mime + ";base64,";
  append_base64(data_url, body);
  return data_url;
}

}  // namespace qel::downloads
