/*
 * Finds the data directory and the project directory by trying places in a fixed order. Neither
 * function reports a failure: each ends in a relative path that may not exist, so callers have to
 * check or create it.
 */
#include "local_agent/layout.h"

#include <system_error>
#include <vector>

#include "common/app_identity.h"
#include "common/environment.h"
#include "common/files.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

std::optional<std::string> env_text(const char* name) { return env_utf8(name); }

fs::path resolve_data_dir(const shell::PathResolver& paths) {
  if (auto dir = env_text(kDataDirVar)) return path_from_utf8(*dir);
  if (auto roaming = paths.roaming_data_dir()) return *roaming / kIdentifier / "live-agent";
  return fs::path("live-agent-data") / "live-agent";
}

namespace {
// A lookup error counts as no project here.
bool has_main(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "main.py", ec);
}
}  // namespace

LiveAgentRoot resolve_live_agent_root(const shell::PathResolver& paths) {
  if (auto res = paths.resource_dir()) {
    fs::path bundled = *res / "live-agent";
    // The bundled copy wins even when kLiveAgentDirVar is set. The variable counts only when this
    // directory holds no main.py.
    if (has_main(bundled)) return {bundled, true};
  }
  std::vector<fs::path> candidates;
  if (auto dir = env_text(kLiveAgentDirVar)) candidates.push_back(path_from_utf8(*dir));
  for (const char* rel : {"../../ai-live-client", "../ai-live-client", "../../../ai-live-client"})
    candidates.emplace_back(rel);
  if (auto src = env_text(kSourceDirVar)) candidates.push_back(path_from_utf8(*src) / "../../ai-live-client");
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec)
    for (const char* rel : {"ai-live-client", "../ai-live-client", "../../ai-live-client"})
      candidates.push_back(cwd / rel);
  for (const auto& c : candidates) {
    if (!has_main(c)) continue;
    // On success canonical clears `ec`, so an earlier error from current_path does not rule out a
    // candidate.
    fs::path canonical = fs::canonical(c, ec);
    if (!ec) return {canonical, false};
  }
  return {fs::path("ai-live-client"), false};
}

}  // namespace qel::local_agent
