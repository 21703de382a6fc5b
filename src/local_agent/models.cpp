/*
 * Decides whether the model files on disk are complete and, when they are not, runs the downloader
 * script under supervision. The check settles presence and lengths first and queues digests, which
 * several threads then compare. ensure_models makes the full check before and after the download.
 * In between, the child sits in the state's downloader slot, reached under the state's lock, and
 * the stop count is compared with the mark the task began with, so a stop ends the wait and a
 * newer task's child is left alone. Progress is published through a JSON status file in the data
 * directory.
 */
#include "local_agent/models.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "local_agent/digest.h"
#include "local_agent/layout.h"
#include "local_agent/local_file.h"
#include "local_agent/runtime_log.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlock = 1'048'576;

// Required whatever the manifest says; the first three under "models", the face under the data directory.
constexpr const char* kFixedModelFiles[] = {
    "pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml",
    "Wav2Lip/checkpoints/wav2lip_gan.pth",
    "Wav2Lip/face_detection/detection/sfd/s3fd.pth",
};

// Follows symbolic links, unlike check_entry, so a fixed file may be a link to a file elsewhere.
bool fixed_files_present(const fs::path& data_dir) {
  auto present = [](const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
  };
  for (const char* rel : kFixedModelFiles)
    if (!present(data_dir / kModelsDirName / rel)) return false;
  return present(data_dir / kDefaultFaceFile);
}

// Lower-case hex SHA-256 of the file, none when it cannot be read.
std::optional<std::string> sha256_file(const fs::path& file) {
  auto in = InputFile::open(file, true);
  if (!in) return std::nullopt;
  Sha256 digest;
  std::vector<char> buf(kHashBlock);
  for (;;) {
    long n = in->read(buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (!digest.update(buf.data(), static_cast<std::size_t>(n))) return std::nullopt;
  }
  auto bytes = digest.finish();
  if (!bytes) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : *bytes) {
    // High half first: the byte 0xA7 gives kHex[10] and kHex[7], "a7".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

// A digest comparison put off until the cheap checks are done. The length only orders the jobs.
struct HashJob {
  fs::path file;
  std::uintmax_t length = 0;
  std::string expected;
  bool optional = false;  // a mismatch does not fail the check
};

// The member when it is a string (of an object), else empty.
std::string text_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "..", an empty name, a root or a drive would leave the base directory; a NUL would name a shorter path.
bool escapes_base(std::string_view dest) {
  // The two dots are refused anywhere in the name, not just as a path component: "a..b.bin" is
  // rejected too.
  if (dest.empty() || dest.find("..") != std::string_view::npos || has_nul(dest)) return true;
  if (dest[0] == '/' || dest[0] == '\\') return true;
  // Catches "C:model.bin" as well as "C:/model.bin", since either would replace the base when
  // joined on Windows.
  return dest.size() >= 2 && dest[1] == ':' &&
         ((dest[0] >= 'A' && dest[0] <= 'Z') || (dest[0] >= 'a' && dest[0] <= 'z'));
}

// Everything of the entry check but the digest, which is queued so that files hash in parallel.
bool check_entry(const fs::path& base, const Json& entry, bool full, bool optional, std::vector<HashJob>& jobs) {
  std::string dest = trim_copy(text_member(entry, "dest"));
  if (escapes_base(dest)) return false;
  fs::path file = base / path_from_utf8(dest);
  std::error_code ec;
  // The link itself is examined, not its target, so that a symbolic link can be refused.
  auto st = fs::symlink_status(file, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st) || fs::is_symlink(st)) return false;
  auto length = fs::file_size(file, ec);
  if (ec || length == 0) return false;
  const Json* size = entry.contains("size") ? &entry["size"] : nullptr;
  // A length that differs fails in both modes. One that agrees settles quick mode, while full mode
  // goes on to the digest. A size that is absent or not an unsigned number is ignored, which
  // leaves non-emptiness as the test.
  if (size && size->is_number_unsigned()) {
    bool same = size->get<std::uint64_t>() == length;
    if (!full || !same) return same;
  }
  if (!full) return true;
  std::string sha = trim_copy(text_member(entry, "sha256"));
  // sha256_file yields lower-case digits, so the manifest's are lowered before the plain string
  // comparison.
  std::transform(sha.begin(), sha.end(), sha.begin(), [](unsigned char c) { return std::tolower(c); });
  // Without a digest in the manifest the entry passes on presence and length.
  if (!sha.empty()) jobs.push_back({file, length, sha, optional});
  return true;
}

bool run_hash_jobs(std::vector<HashJob>& jobs) {
  // Largest first, so that one big file started last does not stretch the whole check.
  std::sort(jobs.begin(), jobs.end(), [](const HashJob& a, const HashJob& b) { return a.length > b.length; });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    // The shared counter hands each index to one worker. After a failure no further file is begun,
    // but files already being hashed run to their end.
    for (std::size_t i; !failed && (i = next++) < jobs.size();) {
      auto digest = sha256_file(jobs[i].file);
      // An unreadable file counts as a mismatch.
      if ((!digest || *digest != jobs[i].expected) && !jobs[i].optional) failed = true;
    }
  };
  // Files hash concurrently: one core hashes slower than a disk reads.
  std::size_t threads = std::min<std::size_t>({jobs.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
  std::vector<std::thread> pool;
  // The calling thread is a worker too, so 3 files on 8 cores start 2 more threads. With no jobs
  // none start, and the result is true.
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  return !failed;
}

}  // namespace

bool verify_models(const fs::path& root, const fs::path& data_dir, bool full) {
  Json manifest;
  if (auto text = read_file(root / "scripts" / "desktop_models_manifest.json"))
    manifest = parse_outside_json(*text);
  // Without a usable manifest there is nothing to compare digests with: full mode fails, and quick
  // mode falls back to the fixed list.
  if (!manifest.is_object() || !manifest.contains("files") || !manifest["files"].is_array())
    return full ? false : fixed_files_present(data_dir);
  const Json& files = manifest["files"];
  // An empty list would otherwise pass with nothing from it checked.
  if (files.empty()) return false;
  std::vector<HashJob> jobs;
  for (const auto& entry : files)
    if (!check_entry(data_dir / kModelsDirName, entry, full, false, jobs)) return false;
  if (manifest.contains("assets") && manifest["assets"].is_array())
    for (const auto& entry : manifest["assets"]) {
      // Only a JSON true makes an asset optional; the text "true" does not.
      auto flag = entry.find("optional");
      bool optional = flag != entry.end() && *flag == true;
      // Assets are relative to the data directory, not to the models directory. An optional one
      // that fails here is passed over and queues no digest.
      if (!check_entry(data_dir, entry, full, optional, jobs) && !optional) return false;
    }
  // Presence goes first because hashing is the slow part. Quick mode has queued nothing, so the
  // second call returns true at once.
  return fixed_files_present(data_dir) && run_hash_jobs(jobs);
}

Json BootstrapStatus::to_json() const {
  return Json{{"phase", phase},          {"progress", progress}, {"message", message},
              {"currentFile", current_file}, {"error", error},       {"modelsReady", models_ready}};
}

// Tolerates a missing or malformed file: what cannot be read, or has the wrong type, keeps its
// default.
BootstrapStatus read_bootstrap_status(const fs::path& data_dir) {
  BootstrapStatus s;
  auto text = read_file(data_dir / kStatusFileName);
  if (!text) return s;
  Json obj = parse_outside_json(*text);
  if (!obj.is_object()) return s;
  s.phase = text_member(obj, "phase");
  s.message = text_member(obj, "message");
  s.current_file = text_member(obj, "currentFile");
  s.error = text_member(obj, "error");
  if (auto it = obj.find("progress"); it != obj.end()) {
    // Clamped while still 64 bits wide, so the cast to int cannot overflow: 250 becomes 100.
    // Negative and fractional numbers leave 0.
    if (it->is_number_unsigned())
      s.progress = static_cast<int>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 100));
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
      s.progress = static_cast<int>(std::min<std::int64_t>(it->get<std::int64_t>(), 100));
  }
  if (auto it = obj.find("modelsReady"); it != obj.end() && it->is_boolean()) s.models_ready = it->get<bool>();
  return s;
}

// Best effort: a failure to create the directory or to write the file is not reported. Invalid
// UTF-8 is replaced, where a strict dump would throw.
void write_bootstrap_status(const fs::path& data_dir, std::string_view phase, int progress, std::string_view message) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  Json obj{{"phase", phase},  {"progress", progress},   {"message", message},       {"currentFile", ""},
           {"error", ""},     {"modelsReady", false},   {"dataDir", path_text(data_dir)}};
  // Compact, and non-ASCII text as it is: the same bytes the downloader script expects.
  std::string text = obj.dump(-1, ' ', false, Json::error_handler_t::replace);
  (void)write_file(data_dir / kStatusFileName,
                   {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Status ensure_models(LocalAgentService& state, const std::string& python, const fs::path& root,
                     const fs::path& data_dir, std::optional<std::uint64_t> stop_mark) {
  // Taken before the first check, which can hash gigabytes, so that a stop during it is noticed.
  if (!stop_mark) {
    auto slots = state.lock();
    if (!slots) return fail(kLockFailedText);
    stop_mark = slots->stops;
  }
  if (verify_models(root, data_dir, true)) {
    write_bootstrap_status(data_dir, "ready", 100, "模型已就绪");
    append_runtime_log(data_dir, "INFO", "模型清单校验通过，跳过下载");
    return ok_status();
  }
  fs::path script = root / "scripts" / "desktop_bootstrap.py";
  std::error_code ec;
  if (!fs::is_regular_file(script, ec)) {
    std::string text = "缺少 scripts/desktop_bootstrap.py，请重新打包桌面客户端";
    append_runtime_log(data_dir, "ERROR", text);
    return fail(text);
  }
  {
    // A stop during the full check must not be followed by a download, nor announce one.
    auto slots = state.lock();
    if (!slots) return fail(kLockFailedText);
    if (slots->stops != *stop_mark) return fail("模型下载已被取消");
  }
  write_bootstrap_status(data_dir, "downloading_models", 0, "正在准备下载口播模型…");
  append_runtime_log(data_dir, "INFO", "开始下载口播模型（约 5GB），请保持网络畅通");

  ProcessSpec spec;
  spec.program = python;
  spec.args = {path_text(script), "--data-dir", path_text(data_dir)};
  spec.cwd = root;
  spec.env = {{"LIVE_AGENT_DATA_DIR", path_text(data_dir)},
              {"LIVE_AGENT_MODELS_DIR", path_text(data_dir / kModelsDirName)}};
  spec.out.kind = StdioKind::Pipe;
  spec.err.kind = StdioKind::Pipe;
  auto child = ChildProcess::start(spec);
  if (!child) return fail("启动模型下载器失败: " + child.error());
  // Both pipes have to be drained while the child runs. A full pipe would block its writes, and
  // the loop below would never see it exit.
  forward_pipe_lines(child->take_stdout(), data_dir, "download");
  forward_pipe_lines(child->take_stderr(), data_dir, "download-err");
  {
    auto slots = state.lock();
    // The child is released, not killed, and keeps running unsupervised.
    if (!slots) return fail(kLockFailedText);
    // A stop since the last look could not find this child, which is not in the slot yet, so it is
    // ended and reaped here.
    if (slots->stops != *stop_mark) {
      (void)child->kill();
      (void)child->wait();
      return fail("模型下载已被取消");
    }
    slots->downloader = std::move(*child);  // a previous handle is released, not killed
  }

  int code;
  for (;;) {
    {
      auto slots = state.lock();
      if (!slots) return fail(kLockFailedText);
      // After a stop the slot may already hold a newer task's downloader: not ours to watch.
      if (!slots->downloader || slots->stops != *stop_mark) return fail("模型下载已被取消");
      // Two layers: the outer one fails when the wait itself fails, the inner one is empty while
      // the child still runs.
      auto exited = slots->downloader->try_wait();
      if (!exited) return fail("等待模型下载器失败: " + exited.error());
      if (*exited) {
        code = **exited;
        slots->downloader.reset();
        break;
      }
    }
    // Slept outside the lock's scope, so that a stop can take the lock between polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  if (code != 0) {
    std::string reason = read_bootstrap_status(data_dir).error;
    if (reason.empty()) reason = "模型下载失败";
    append_runtime_log(data_dir, "ERROR", "模型下载失败: " + reason);
    return fail(reason);
  }
  // Exit code 0 is not taken as proof; the files are checked in full again.
  if (verify_models(root, data_dir, true)) {
    write_bootstrap_status(data_dir, "ready", 100, "模型已就绪");
    append_runtime_log(data_dir, "INFO", "模型下载完成，校验通过");
    return ok_status();
  }
  std::string text = "模型下载完成但校验失败，请检查网络后重试";
  append_runtime_log(data_dir, "ERROR", text);
  return fail(text);
}

}  // namespace qel::local_agent
