#include "common/process_identity.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/files.h"

namespace qel {

namespace {

// A killed leader turns zombie before its other threads are gone, and they hold the
// process's files (its listening socket) until the last one ends.
bool threads_still_ending(int pid) {
  std::error_code ec;
  std::size_t threads = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++threads;
  return threads > 1;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so the
  // fields are counted from the last ')'. The state is field 3, the start time field 22.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  int field = 2;
  std::size_t at = 0;
  std::optional<std::uint64_t> start;
  while (at < rest.size() && field < 22) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    const std::size_t end = std::min(rest.find(' ', at), rest.size());
    const std::string_view value = rest.substr(at, end - at);
    ++field;
    if (field == 3 && (value == "Z" || value == "X") && !threads_still_ending(pid)) return std::nullopt;
    if (field == 22) {
      std::uint64_t ticks = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      if (ec == std::errc() && ptr == value.data() + value.size()) start = ticks;
    }
    at = end;
  }
  return start;
}

Status kill_process(int pid) {
  if (pid <= 0) return fail(errno_text(ESRCH));
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) return fail(errno_text(errno));
  return ok_status();
}

}  // namespace qel
