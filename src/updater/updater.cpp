/*
 * Asks the endpoint for a newer version and installs the one it offers. A check collects the
 * answer in memory and hands it to the feed parser with the HTTP status. An install parses the key
 * and the signature first, then streams the package into a temporary file, verifies that file and
 * only then unpacks it over the installation. Each step returns at its first failure, with a
 * message ready to show.
 */
#include "updater/updater.h"

#include <algorithm>
#include <fstream>
#include <new>

#include "common/os_paths.h"
#include "downloads/http_transfer.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace qel::updater {
namespace {

using downloads::BodyRead;
using downloads::HttpTransfer;
using downloads::TransferLimits;

constexpr std::size_t kAnswerLimit = 1 << 20;

std::string description(const downloads::TransferError& error) {
  return error.timed_out ? "连接超时" : error.description;
}

}  // namespace

bool Updater::can_install() const { return can_update_in_place(settings_.executable); }

Result<std::optional<UpdateInfo>> Updater::check() const {
  TransferLimits limits;
  limits.overall = std::chrono::seconds(30);
  auto transfer = HttpTransfer::create(limits);
  if (!transfer) return fail("检查更新失败: " + transfer.error());
  auto url = endpoint_url(settings_.endpoint, settings_.target, settings_.arch, settings_.current_version);
  if (auto error = (*transfer)->send(url)) return fail("检查更新失败: " + description(*error));
  std::string body;
  for (;;) {
    BodyRead read = (*transfer)->next_chunk();
    if (read.kind == BodyRead::End) break;
    if (read.kind == BodyRead::Failed) return fail("检查更新失败: " + description(read.error));
    body += read.data;
    // Tested after each chunk, so the body can pass 1 MiB by one chunk at most before it is
    // refused.
    if (body.size() > kAnswerLimit) return fail("检查更新失败: 更新信息格式无效");
  }
  // The HTTP status is not judged here; the parser gets it along with the body.
  return parse_update_answer((*transfer)->status(), body, settings_.current_version);
}

Status Updater::download_and_install(const UpdateInfo& update, const DownloadEvents& events) const {
  // Running out of memory on the way is one more failure: the temporary file goes with it.
  try {
    return download_verify_install(update, events);
  } catch (const std::bad_alloc&) {
    return fail("更新安装失败: 内存不足");
  }
}

Status Updater::download_verify_install(const UpdateInfo& update, const DownloadEvents& events) const {
  // Refused before anything is fetched: the key and the signature must be usable.
  auto key = parse_public_key(settings_.public_key);
  if (!key) return fail(key.error());
  auto signature = parse_signature(update.signature);
  if (!signature) return fail(signature.error());
  if (!can_install()) return fail("当前为系统级安装，无法在应用内更新，请前往下载页下载新版本");

  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return fail("更新包下载失败: " + ec.message());
  auto created = create_temp_file(dir, "qelai-update-");
  if (!created) return fail("更新包下载失败: 无法创建临时文件");
  const std::filesystem::path file = *created;
  // Declared before the transfer and the stream, hence destroyed after them: the file is closed by
  // the time it is removed, which Windows generally requires.
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove{file};

  {
    TransferLimits limits;
    limits.overall = std::chrono::hours(1);
    auto transfer = HttpTransfer::create(limits);
    if (!transfer) return fail("更新包下载失败: " + transfer.error());
    if (auto error = (*transfer)->send(update.url)) return fail("更新包下载失败: " + description(*error));
    long status = (*transfer)->status();
    if (status < 200 || status > 299) return fail("更新包下载失败: HTTP " + std::to_string(status));
    const auto total = (*transfer)->content_length();
    const std::string too_large = "更新包下载失败: 更新包过大";
    if (total && *total > settings_.max_package_bytes) return fail(too_large);
    // The declared length where there is one, else the maximum: a package declaring 1,000 bytes
    // may bring no more than 1,000.
    const std::uint64_t limit = std::min(total.value_or(settings_.max_package_bytes), settings_.max_package_bytes);
    if (events.started) events.started(total);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::uint64_t received = 0;
    bool over = false;
    // Each piece goes to the file as it arrives, so memory stays flat whatever the size.
    (*transfer)->set_body_sink([&](std::string_view piece) {
      // Accepted pieces never exceed the remainder, so the subtraction can't wrap: with a limit of
      // 10 and 8 received, a piece of 3 is refused because 3 > 2.
      over = piece.size() > limit - received;
      if (over) return false;
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      received += piece.size();
      return bool(out);
    });
    for (;;) {
      BodyRead read = (*transfer)->next_chunk();
      // The sink's own verdicts come before the kind of read, so a body it stopped is reported by
      // its cause and not as a network failure.
      if (over) return fail(too_large);
      if (!out) return fail("更新包下载失败: 无法写入临时文件");
      if (read.kind == BodyRead::End) break;
      if (read.kind == BodyRead::Failed) return fail("更新包下载失败: " + description(read.error));
      if (events.progress) events.progress(read.length);
    }
    // Closing flushes what is still buffered, so a full disk may show only now.
    out.close();
    if (!out) return fail("更新包下载失败: 无法写入临时文件");
    if (total && received != *total) return fail("更新包下载不完整，请重试");
    // Means the download is complete; verification and installation still follow and may fail.
    if (events.finished) events.finished();
  }

  // The stream is closed by now, so the bytes hashed are the whole package.
  if (auto verified = verify_file(file, *signature, *key); !verified) return verified;
  return install_archive(file, settings_.executable);
}

}  // namespace qel::updater
