#include "local_agent/status.h"

#include <stdexcept>
#include <system_error>

#include "common/files.h"
#include "local_agent/health.h"
#include "local_agent/layout.h"
#include "local_agent/models.h"
#include "local_agent/python_runtime.h"
#include "local_agent/service_record.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartingText = "模型已就绪，正在启动 live-agent…";

struct Facts {
  bool has_main, has_archive, has_python, bootstrapping, managed, health, models_ready;
  std::uint16_t port;
  std::string package_file;
};

std::string running_text(std::uint16_t port) { return "本地口播服务运行中（端口 " + std::to_string(port) + "）"; }

void mark_ready(BootstrapStatus& boot) {
  boot.phase = "ready";
  boot.progress = 100;
  boot.models_ready = true;
  boot.current_file.clear();
}

// Adjusts the status file as read and picks the summary sentence; the first rule that applies wins.
std::string choose_message(BootstrapStatus& boot, const Facts& f) {
  if (f.models_ready && f.bootstrapping) {
    // A failure the downloader reported stays visible even though the files are complete.
    if (boot.phase != "failed") {
      mark_ready(boot);
      if (boot.message.find("下载") != std::string::npos) boot.message = kStartingText;
    }
    return kStartingText;
  }
  if (f.bootstrapping) return boot.message;
  // A leftover of an interrupted download whose files are all there.
  if (f.models_ready && boot.phase == "downloading_models") mark_ready(boot);
  if (!f.has_main)
    return "未找到 live-agent 代码目录。请先执行打包前复制 live-agent 到安装包资源目录的构建步骤，然后重新打包。";
  if (f.has_archive && !f.has_python) return "内置 Python runtime 已随安装包提供，首次启动本地服务时会自动解压。";
  if (!f.has_python)
    return "口播 Python runtime 未安装；安装包已脱离该资源，后续仅在口播本地服务入口按需准备：" + f.package_file;
  if (f.managed) return f.health ? running_text(f.port) : "服务进程已启动，端口尚未就绪，请稍后刷新。";
  if (!f.models_ready) return "首次使用需下载口播模型（约 5GB），点击「启动本地服务」将自动下载。";
  // Models and interpreter ready, no service of this client's. A live-agent that answers
  // here is another program's, and serves the page as well as a managed one.
  if (f.health) return running_text(f.port);
  if (port_in_use(f.port))
    return "端口 " + std::to_string(f.port) + " 已被占用，但未通过 live-agent 健康检查";
  return "本地口播服务未运行";
}

}  // namespace

Json build_status(const shell::PathResolver& paths, LocalAgentService& state) {
  const LiveAgentRoot root = resolve_live_agent_root(paths);
  const fs::path data_dir = resolve_data_dir(paths);
  const bool has_archive = find_runtime_package(paths).has_value();
  const std::optional<std::string> python = resolve_python(data_dir, root.path);
  const RuntimePackage package = runtime_package();
  std::error_code ec;
  const bool has_main = fs::is_regular_file(root.path / "main.py", ec);

  auto slots = state.lock();
  // An unusable lock is an internal fault here: there is no status without it.
  if (!slots) throw std::runtime_error(kLockFailedText);
  // While a task runs it owns the downloader slot; only a task-less leftover is reaped here.
  const bool bootstrapping = state.model_task_running() || still_running(slots->downloader);
  bool managed = still_running(slots->service);
  Json pid = managed ? Json(slots->service->pid()) : Json(nullptr);
  const bool health = probe_health(state.port());
  // A service this client started in an earlier run counts as managed while it serves.
  if (!managed && health) {
    if (auto earlier = recorded_service(data_dir, state.port())) {
      managed = true;
      pid = earlier->pid;
    }
  }
  const bool models_ready = verify_models(root.path, data_dir, false);
  BootstrapStatus boot = read_bootstrap_status(data_dir);
  const Facts facts{has_main, has_archive, python.has_value(), bootstrapping, managed,
                    health,   models_ready, state.port(), package.file_name};
  std::string message = choose_message(boot, facts);

  Json status;
  status["running"] = managed || health;
  status["managedRunning"] = managed;
  status["bootstrapping"] = bootstrapping;
  status["port"] = state.port();
  status["root"] = path_text(root.path);
  status["dataDir"] = path_text(data_dir);
  status["python"] = python ? Json(*python) : Json(nullptr);
  status["bundled"] = root.bundled;
  status["pid"] = pid;
  status["healthOk"] = health;
  status["modelsReady"] = models_ready;
  status["runtimeReady"] = has_archive || python.has_value();
  status["runtimeDownloadUrl"] = package.download_url;
  status["runtimePackageFile"] = package.file_name;
  status["runtimeDownloadOnLaunch"] = false;
  status["bootstrap"] = boot.to_json();
  status["message"] = std::move(message);
  return status;
}

}  // namespace qel::local_agent
