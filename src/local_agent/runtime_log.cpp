#include "local_agent/runtime_log.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "common/text.h"
#include "common/time.h"
#include "local_agent/layout.h"
#include "local_agent/local_file.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

void append_runtime_log(const fs::path& data_dir, std::string_view level, std::string_view message) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  std::string line = "[";
  line += utc_time_of_day(unix_seconds());
  line += "] [";
  line += level;
  line += "] ";
  line += message;
  line += '\n';
  (void)append_to_file(data_dir / kRuntimeLogName, line);
}

void copy_pipe_lines(int fd, const fs::path& data_dir, std::string_view tag) {
  char buf[8192];
  std::string pending;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line in a legacy code page is kept readable; stopping here would leave the child
    // writing into a closed pipe.
    const std::string valid = replace_invalid_utf8(line);
    auto text = trim(valid);
    if (text.empty()) return;
    std::string entry = "[";
    entry += tag;
    entry += "] ";
    entry += text;
    append_runtime_log(data_dir, "INFO", entry);
  };
  for (;;) {
    long n = read_pipe(fd, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 && !pending.empty()) emit(pending);
      break;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      emit(std::string_view(pending).substr(start, nl - start));
      start = nl + 1;
    }
    pending.erase(0, start);
    // A child that writes on without a line feed must not grow the buffer without bound.
    while (pending.size() > kMaxPipeLineBytes) {
      std::string_view piece = utf8_prefix(pending, kMaxPipeLineBytes);
      // More than three bytes backed off: no character was being split, the text is not UTF-8.
      if (piece.size() + 3 < kMaxPipeLineBytes) piece = std::string_view(pending).substr(0, kMaxPipeLineBytes);
      emit(piece);
      pending.erase(0, piece.size());
    }
  }
  close_pipe(fd);
}

void forward_pipe_lines(int fd, fs::path data_dir, std::string tag) {
  // Detached: a forwarder ends by itself when the child closes its end. std::thread throws
  // when no thread can be made, which ends the host.
  std::thread([fd, dir = std::move(data_dir), t = std::move(tag)] { copy_pipe_lines(fd, dir, t); }).detach();
}

namespace {

// The file's last bytes that hold its last n lines, read from the end in blocks; none when
// the file cannot be read.
std::optional<std::string> tail_text(const fs::path& file, std::size_t n, std::size_t block) {
  auto in = InputFile::open(file);
  if (!in) return std::nullopt;
  std::vector<std::string> blocks;  // last first
  std::uint64_t at = in->size();
  std::size_t feeds = 0, first_kept = 0;  // where the kept text starts in blocks.back()
  bool found = false;
  bool last_byte = true;
  while (at > 0 && !found) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(at, block));
    at -= size;
    std::string data(size, '\0');
    if (!in->read_at(at, data.data(), size)) return std::nullopt;
    for (std::size_t i = size; i-- > 0;) {
      if (data[i] != '\n') continue;
      // A final line feed ends the last line rather than starting an empty one.
      if (last_byte && i == size - 1) continue;
      if (++feeds == n) {
        found = true;
        first_kept = i + 1;
        break;
      }
    }
    last_byte = false;
    blocks.push_back(std::move(data));
  }
  std::string text;
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
    text.append(*b, b == blocks.rbegin() ? first_kept : 0);
  return text;
}

}  // namespace

std::vector<std::string> tail_lines(const fs::path& file, std::size_t n, std::size_t block) {
  if (n == 0) return {};
  // Only the tail is read: a long-running service's log can reach gigabytes.
  auto text = tail_text(file, n, std::max<std::size_t>(block, 1));
  if (!text || !is_valid_utf8(*text)) return {};
  std::vector<std::string> lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

std::string error_with_log_tail(const fs::path& data_dir, std::string_view message) {
  std::string text(message);
  std::string joined;
  for (const auto& line : tail_lines(data_dir / kServiceLogName, 8)) {
    auto t = trim(line);
    if (t.empty()) continue;
    if (!joined.empty()) joined += " | ";
    joined += t;
  }
  if (!joined.empty()) text += " · 日志: " + joined;
  append_runtime_log(data_dir, "ERROR", text);
  return text;
}

Json read_local_agent_logs(const shell::PathResolver& paths) {
  const fs::path data_dir = resolve_data_dir(paths);
  std::vector<std::string> lines = tail_lines(data_dir / kRuntimeLogName, 150);
  for (const auto& line : tail_lines(data_dir / kServiceLogName, 80)) {
    auto trimmed = trim(line);
    if (!trimmed.empty()) lines.push_back("[service] " + std::string(trimmed));
  }
  constexpr std::size_t kMaxLines = 200;
  if (lines.size() > kMaxLines) lines.erase(lines.begin(), lines.end() - kMaxLines);
  Json result;
  result["lines"] = std::move(lines);
  return result;
}

}  // namespace qel::local_agent
