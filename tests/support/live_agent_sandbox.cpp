/*
 * Builds a throwaway project tree under one temporary directory and points the environment at it
 * while the sandbox lives. Tests steer the copied fixture through small files in the project root
 * and read what happened from the logs in the data directory.
 */
#include "support/live_agent_sandbox.h"

#include <stdexcept>
#include <thread>

#include "common/process.h"

namespace qel::test {

namespace fs = std::filesystem;

int wait_for_downloader(local_agent::LocalAgentService& state) {
  // 200 looks, 25 ms apart: gives up after about 5 seconds.
  for (int i = 0; i < 200; ++i) {
    {
      // The inner block releases the lock before the sleep, so the background task can fill the
      // slot.
      auto slots = state.lock();
      if (slots->downloader) return slots->downloader->pid();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

// Members are set up in declaration order: dir_ comes first because the paths derive from it, and
// the environment comes last. Destruction runs the other way, restoring the environment before the
// directory is removed.
LiveAgentSandbox::LiveAgentSandbox()
    : root_(dir_ / "ai-live-client"),
      data_dir_(dir_ / "data"),
      python_((dir_ / "bin" / "python3").string()),
      data_env_("QEL_LIVE_AGENT_DATA_DIR", data_dir_),
      root_env_("QEL_LIVE_AGENT_DIR", root_),
      python_env_("QEL_PYTHON", python_.c_str()),
      source_env_("QEL_DESKTOP_SOURCE_DIR", nullptr) {
  fs::copy(fs::path(QEL_SOURCE_DIR) / "tests/fixtures/live_agent", root_, fs::copy_options::recursive);
  // Answers "-c" with success without running the check; exec then replaces the shell, so the
  // process id stays that of the interpreter.
  write_script(dir_ / "bin" / "python3", "if [ \"$1\" = \"-c\" ]; then exit 0; fi\nexec /usr/bin/python3 \"$@\"\n");
  fs::create_directories(dir_ / "resources");
  paths_.resource = dir_ / "resources";
  paths_.roaming = dir_ / "roaming";
}

void LiveAgentSandbox::set_mode(std::string_view mode) { write_text(root_ / "fixture_mode", mode); }

void LiveAgentSandbox::set_download_delay(double seconds) {
  write_text(root_ / "download_delay", std::to_string(seconds));
}

void LiveAgentSandbox::fill_models() {
  ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {(root_ / "scripts/desktop_bootstrap.py").string(), "--data-dir", data_dir_.string()};
  spec.env = {{"LIVE_AGENT_MODELS_DIR", (data_dir_ / "models").string()}};
  fs::create_directories(data_dir_);
  auto code = run_with_limit(spec, std::chrono::seconds(30));
  if (!code || *code != 0) throw std::runtime_error("fixture downloader failed");
  // Leaves the models without the status file of this preparatory run.
  fs::remove(data_dir_ / "bootstrap.status.json");
}

std::string LiveAgentSandbox::runtime_log() const { return read_text(data_dir_ / "live-agent.runtime.log"); }
std::string LiveAgentSandbox::service_log() const { return read_text(data_dir_ / "live-agent.stdout.log"); }

}  // namespace qel::test
