/*
 * Launches, watches and ends the Python service process. start_local_agent goes through
 * prepare_launch, checks the port and the models, then calls spawn_service_process and
 * wait_until_ready. The process handle lives in a slot of LocalAgentService guarded by its lock,
 * and a record in the data directory lets a later run find a process it has no handle for.
 * stop_local_agent handles both and also ends a download.
 */
#include "local_agent/lifecycle.h"

#include <thread>

#include "common/files.h"
#include "common/time.h"
#include "local_agent/health.h"
#include "local_agent/layout.h"
#include "local_agent/local_file.h"
#include "local_agent/model_task.h"
#include "local_agent/models.h"
#include "local_agent/python_runtime.h"
#include "local_agent/runtime_log.h"
#include "local_agent/service_record.h"
#include "local_agent/status.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

// Returns once the process exists, not once it answers. It takes the lock itself, and
// start_local_agent releases its own before calling.
Status spawn_service_process(LocalAgentService& state, const std::string& python, const fs::path& root,
                             const fs::path& data_dir, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  // start_local_agent made the same check under the lock but has released it since, so another
  // process may have taken the port.
  if (port_in_use(port)) return fail("端口 " + port_text + " 已被占用，请先停止其他 live-agent 进程。");
  std::error_code ec;
  fs::create_directories(data_dir, ec);

  const fs::path log = data_dir / kServiceLogName;
  {
    std::string header = "===== " + utc_time_of_day(unix_seconds()) + " live-agent start: python=" + python +
                         ", root=" + path_text(root) + ", port=" + port_text + " =====\n";
    (void)write_file(log, {reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
  }

  ProcessSpec spec;
  spec.program = python;
  spec.args = {"main.py"};
  // The script is named without a directory, so the child needs the project as its working
  // directory to find it.
  spec.cwd = root;
  spec.env = {{"LIVE_AGENT_PORT", port_text},
              {"LIVE_AGENT_HOST", "127.0.0.1"},
              {"LIVE_AGENT_BASE_URL", "http://127.0.0.1:" + port_text},
              {"LIVE_AGENT_DATA_DIR", path_text(data_dir)},
              {"LIVE_AGENT_MODELS_DIR", path_text(data_dir / kModelsDirName)}};
  spec.in.kind = StdioKind::Null;
  // The log is opened once here to learn whether the child can write to it; if not, its output is piped.
  const bool piped = !append_to_file(log, {});
  if (piped) {
    spec.out.kind = StdioKind::Pipe;
    spec.err.kind = StdioKind::Pipe;
  } else {
    spec.out = {StdioKind::File, log};
    spec.err_to_out = true;
  }

  auto child = ChildProcess::start(spec);
  if (!child) return fail("启动 live-agent 失败: " + child.error());
  // The pid and port are what stop and start use to find this process again when the slot is empty
  // in a later run.
  write_service_record(data_dir, child->pid(), port);
  // Pipes need a reader: once one is full, the child would block on its next write.
  if (piped) {
    forward_pipe_lines(child->take_stdout(), data_dir, "service");
    forward_pipe_lines(child->take_stderr(), data_dir, "service-err");
  }
  {
    auto slots = state.lock();
    if (!slots) return fail(kLockFailedText);
    slots->service = std::move(child.value());
  }
  append_runtime_log(data_dir, "INFO", "live-agent 进程已拉起，等待端口 " + port_text + " 就绪…");
  return ok_status();
}

Status wait_until_ready(LocalAgentService& state, const fs::path& data_dir, std::uint16_t port,
                        std::chrono::seconds limit) {
  const std::string port_text = std::to_string(port);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The limit is looked at once a round, so the wait can end late. With 120 s, a round begun at
    // 119.9 s may probe for about 2 s and sleep 0.5 s, and times out near 122.4 s.
    if (std::chrono::steady_clock::now() - started >= limit)
      return fail(error_with_log_tail(data_dir, "等待端口 " + port_text +
                                                    " 就绪超时，模型加载可能较慢，请稍后刷新或查看运行日志"));
    if (probe_health(port)) {
      append_runtime_log(data_dir, "INFO", "本地口播服务健康检查通过（端口 " + port_text + "）");
      return ok_status();
    }
    auto slots = state.lock();
    if (!slots) return fail(kLockFailedText);
    // A stop during the wait empties the slot, which ends the wait here instead of at the limit.
    if (!slots->service) {
      slots.unlock();
      return fail(error_with_log_tail(data_dir, "live-agent 进程未在运行，启动可能失败"));
    }
    auto exited = slots->service->try_wait();
    // Only a successful query without an exit status means the process is still running. The lock
    // is released before the sleep so that a stop can get in.
    if (exited && !exited->has_value()) {
      slots.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    (void)slots->service->wait();
    slots->service.reset();
    slots.unlock();
    return fail(error_with_log_tail(data_dir, "live-agent 进程已异常退出，请检查 Python 依赖是否已安装（Flask/torch 等）"));
  }
}

Result<std::string> stop_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  // A task still checking the models, before its downloader runs, counts as a download to stop.
  bool stopped_download = state.cancel_model_task();
  auto slots = state.lock();
  if (!slots) return fail(kLockFailedText);
  // Counted before looking at the slots, so a stop that finds nothing running counts too.
  ++slots->stops;
  const fs::path data_dir = resolve_data_dir(paths);
  if (slots->downloader) {
    // Moved out first, so the slot is empty whatever the kill returns. The wait then collects the
    // ended process.
    ChildProcess child = std::move(*slots->downloader);
    slots->downloader.reset();
    (void)child.kill();
    (void)child.wait();
    stopped_download = true;
  }
  // An empty slot does not prove that no service runs. A record alone is not enough either: the
  // port must be in use, so a leftover record on a free port is not acted on.
  if (!slots->service) {
    // One this client started in an earlier run, still listening on the port.
    if (auto earlier = recorded_service(data_dir, state.port()); earlier && port_in_use(state.port())) {
      auto ended = end_recorded_service(*earlier);
      if (!ended) return fail("停止本地服务失败: " + ended.error());
      // Removed only after the process was ended. When that fails, the record stays and a later
      // stop can find it again.
      remove_service_record(data_dir);
      slots.unlock();
      append_runtime_log(data_dir, "INFO", "本地口播服务已停止");
      return std::string("本地口播服务已停止");
    }
    slots.unlock();
    // Having nothing to stop is a failure for the caller; restart and uninstall ignore it.
    if (!stopped_download) return fail("当前没有由客户端启动的本地服务");
    append_runtime_log(data_dir, "INFO", "模型下载任务已停止");
    return std::string("模型下载任务已停止");
  }
  ChildProcess child = std::move(*slots->service);
  slots->service.reset();
  (void)child.kill();
  (void)child.wait();
  remove_service_record(data_dir);
  slots.unlock();
  append_runtime_log(data_dir, "INFO", "本地口播服务已停止");
  return std::string("本地口播服务已停止");
}

Result<Launch> prepare_launch(const shell::PathResolver& paths) {
  const fs::path root = resolve_live_agent_root(paths).path;
  std::error_code ec;
  // The root may be the unchecked fallback path, so main.py is looked for again.
  if (!fs::is_regular_file(root / "main.py", ec)) return fail("未找到 live-agent 代码目录");
  const fs::path data_dir = resolve_data_dir(paths);
  fs::create_directories(data_dir, ec);
  if (ec) return fail("创建数据目录失败: " + system_error_text(ec));
  if (auto archive = find_runtime_package(paths)) {
    // Unpacking comes before resolve_python, which is given the directory the runtime was unpacked
    // into.
    auto unpacked = prepare_packaged_runtime(data_dir, *archive);
    if (!unpacked) return fail(unpacked.error());
  }
  auto python = resolve_python(data_dir, root);
  if (!python) return fail(kNoPythonText);
  return Launch{root, data_dir, *python};
}

Result<Json> start_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  auto launch = prepare_launch(paths);
  if (!launch) return fail(launch.error());
  const auto& [root, data_dir, python] = launch.value();
  const std::uint16_t port = state.port();
  const std::string port_text = std::to_string(port);

  auto slots = state.lock();
  if (!slots) return fail(kLockFailedText);
  if (slots->service) {
    auto exited = slots->service->try_wait();
    if (exited && !exited->has_value() && probe_health(port)) {
      slots.unlock();
      return build_status(paths, state);
    }
    // Still loading (no answer yet) or gone: replaced by a fresh start.
    (void)slots->service->kill();
    (void)slots->service->wait();
    slots->service.reset();
  }
  // Started by this client in an earlier run: kept while it answers, else replaced, as a managed one is.
  if (auto earlier = recorded_service(data_dir, port); earlier && port_in_use(port)) {
    if (probe_health(port)) {
      slots.unlock();
      return build_status(paths, state);
    }
    (void)end_recorded_service(*earlier);
    remove_service_record(data_dir);
  }
  // An occupant still on the port at this point is refused, not killed. The probe only chooses
  // between the two messages.
  if (port_in_use(port)) {
    const bool live_agent = probe_health(port);
    slots.unlock();
    if (live_agent) return fail("端口 " + port_text + ": 已有 live-agent 在运行，请先停止其他进程。");
    return fail("端口 " + port_text + ": 已被非 live-agent 进程占用，请先释放端口。");
  }
  if (!verify_models(root, data_dir, true)) {
    append_runtime_log(data_dir, "INFO", "检测到模型清单未完整通过，将先补齐缺失/损坏文件再启动服务");
    slots.unlock();
    // No service is spawned in this call, which returns the status at once. The last argument is
    // true here and false in install_local_agent.
    spawn_model_task(state, python, root, data_dir, true);
    return build_status(paths, state);
  }
  // The next two steps take the lock themselves, and the wait can last two minutes, during which a
  // stop must be able to get it.
  slots.unlock();
  append_runtime_log(data_dir, "INFO", "正在启动本地口播服务…");
  auto spawned = spawn_service_process(state, python, root, data_dir, port);
  if (!spawned) return fail(spawned.error());
  auto ready = wait_until_ready(state, data_dir, port, std::chrono::seconds(120));
  if (!ready) return fail(ready.error());
  return build_status(paths, state);
}

Result<Json> restart_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  (void)stop_local_agent(paths, state);
  // A failed stop does not end the restart, since it may only mean that nothing was running. The
  // start makes its own checks of the slot and the port.
  return start_local_agent(paths, state);
}

}  // namespace qel::local_agent
