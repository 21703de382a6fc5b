/*
 * Installs and removes the model files. Install returns early when the models already pass the
 * check, refuses while a service runs, and otherwise hands the work to a model task. Uninstall
 * stops what runs, deletes the files and records an idle status. Both answer with a freshly built
 * status.
 */
#include "local_agent/install.h"

#include <system_error>

#include "common/files.h"
#include "local_agent/health.h"
#include "local_agent/layout.h"
#include "local_agent/lifecycle.h"
#include "local_agent/model_task.h"
#include "local_agent/models.h"
#include "local_agent/runtime_log.h"
#include "local_agent/status.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

namespace {

// Removes one entry of the data directory: a directory with its contents, a file; anything else stays.
Status remove_entry(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A path that does not exist matches neither branch, so a missing entry is no error.
  if (fs::is_directory(st)) {
    fs::remove_all(path, ec);
    if (ec) return fail("删除本地模型目录失败: " + system_error_text(ec));
  } else if (fs::is_regular_file(st)) {
    fs::remove(path, ec);
    if (ec) return fail("删除本地模型文件失败: " + system_error_text(ec));
  }
  return ok_status();
}

}  // namespace

Result<Json> install_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  auto launch = prepare_launch(paths);
  if (!launch) return fail(launch.error());
  const auto& [root, data_dir, python] = launch.value();
  if (verify_models(root, data_dir, true)) {
    write_bootstrap_status(data_dir, "ready", 100, "模型已安装");
    append_runtime_log(data_dir, "INFO", "模型清单校验通过，无需重新安装");
    return build_status(paths, state);
  }
  {
    auto slots = state.lock();
    if (!slots) return fail(kLockFailedText);
    // The slot covers a process this host started, and the probe one it holds no handle for.
    if (still_running(slots->service) || probe_health(state.port()))
      return fail("本地口播服务正在运行，请先停止服务后再安装/修复模型。");
    // The flag comes first: a running task owns the downloader slot.
    const bool downloading = state.model_task_running() || still_running(slots->downloader);
    if (downloading) {
      // The lock is given up before build_status, which is handed the same state. A second install
      // during a download thus only reports the status.
      slots.unlock();
      return build_status(paths, state);
    }
  }
  append_runtime_log(data_dir, "INFO", "开始安装本地口播模型资源");
  spawn_model_task(state, python, root, data_dir, false);
  return build_status(paths, state);
}

Result<Json> uninstall_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  const fs::path data_dir = resolve_data_dir(paths);
  // The port is fixed at creation: no lock needed to read it.
  const std::uint16_t port = state.port();
  (void)stop_local_agent(paths, state);
  // The result of the stop is dropped because it also fails when nothing was running. What counts
  // is whether a service still answers.
  if (probe_health(port))
    return fail("端口 " + std::to_string(port) + " 仍有 live-agent 在运行，请先停止服务后再卸载模型。");
  for (const fs::path& entry : {data_dir / kModelsDirName, data_dir / kDefaultFaceFile, data_dir / "temp" / "live_agent",
                                data_dir / kStatusFileName}) {
    // The first failure ends the uninstall: entries later in the list, the status file last, stay
    // in place and no idle status is written.
    auto removed = remove_entry(entry);
    if (!removed) return fail(removed.error());
  }
  write_bootstrap_status(data_dir, "idle", 0, "本地口播模型未安装");
  append_runtime_log(data_dir, "INFO", "本地口播模型已卸载");
  return build_status(paths, state);
}

}  // namespace qel::local_agent
