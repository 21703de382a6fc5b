#pragma once
// A live-agent project (a copy of the fixture), a data directory and a fake
// interpreter, with the environment pointing the host at them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "local_agent/state.h"
#include "shell/paths.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

namespace qel::test {

// Accepts connections and never answers: a port occupant that is not a live-agent.
using SilentListener = LoopbackListener;

// Waits until the background task has put its downloader into the slot; its pid, or -1.
int wait_for_downloader(local_agent::LocalAgentService& state);

class LiveAgentSandbox {
 public:
  LiveAgentSandbox();
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Passes the dependency check, then runs the real script with /usr/bin/python3.
  const std::string& python() const { return python_; }
  // An empty resource directory: no bundled project or runtime interferes.
  const shell::PathResolver& paths() const { return paths_; }

  // The fixture's behaviour (see tests/fixtures/live_agent/main.py).
  void set_mode(std::string_view mode);
  void set_download_delay(double seconds);
  // Lays out the model files the way the fixture downloader does.
  void fill_models();
  std::string runtime_log() const;
  std::string service_log() const;

 private:
  TempDir dir_;
  std::filesystem::path root_, data_dir_;
  std::string python_;
  shell::FixedPaths paths_;
  ScopedEnv data_env_, root_env_, python_env_, source_env_;
};

}  // namespace qel::test
