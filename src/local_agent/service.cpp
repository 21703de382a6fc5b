/*
 * Starts, probes and stops the live-agent child process, and downloads its models in the
 * background when they are incomplete. A start prepares the launch without the state lock, decides
 * under it whether to keep, replace or refuse what is on the port, then releases it to spawn the
 * child and poll its health endpoint. The child handles and the stop counter live in the slots
 * behind one non-recursive mutex, so a guard must be released before calling a function here that
 * locks for itself. A record on disk lets a later run of the host find a service that an earlier
 * one started.
 */
#include "local_agent/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/tasks.h"
#include "common/text.h"
#include "common/time.h"
#include "local_agent/layout.h"
#include "local_agent/models.h"
#include "local_agent/python_runtime.h"
#include "local_agent/service_record.h"
#include "local_agent/status.h"

namespace qel::local_agent {

const char* const kLockFailedText = "服务状态锁失败";

namespace fs = std::filesystem;

namespace {

// Closes its descriptor when the scope ends, so every early return in the probes releases the
// connection. Copying one would close the same descriptor twice.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// A blocking socket connected to 127.0.0.1:port, or -1 when it does not connect within the limit.
int connect_local(std::uint16_t port, int limit_ms) {
  // Non-blocking so that the connect can be bounded by poll; a blocking connect would wait as long
  // as the kernel lets it.
  Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return -1;
    pollfd p{s.fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, limit_ms);
    } while (ready < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connect also wakes the poll, so readiness alone proves nothing. SO_ERROR holds the
    // real outcome, and zero means connected.
    if (ready <= 0 || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
  }
  int flags = ::fcntl(s.fd, F_GETFL);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it.
  return std::exchange(s.fd, -1);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole host.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void start_after_download(LocalAgentService& state, const std::string& python, const fs::path& root,
                          const fs::path& data_dir) {
  {
    // The guard is confined to this block because spawn_service_process takes the same mutex again
    // and would deadlock under it.
    auto slots = state.lock();
    // A service that came up meanwhile (a start from the page) is left alone.
    if (!slots || still_running(slots->service)) return;
  }
  auto spawned = spawn_service_process(state, python, root, data_dir, state.port());
  if (!spawned) {
    append_runtime_log(data_dir, "ERROR", spawned.error());
    return;
  }
  // A failed wait has already logged itself with the service log's tail.
  (void)wait_until_ready(state, data_dir, state.port(), std::chrono::seconds(300));
}

}  // namespace

LocalAgentService::Locked LocalAgentService::lock() {
  std::unique_lock lock(mutex_, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    // An unowned guard: the caller reports kLockFailedText.
  }
  // The slots pointer is passed even when locking failed, so callers must test the guard before
  // they dereference it.
  return Locked(std::move(lock), &slots_);
}

bool still_running(std::optional<ChildProcess>& slot) {
  if (!slot) return false;
  // The outer result says whether the child could be asked, the inner optional whether it has
  // exited. Only a successful answer with an empty optional means it is running.
  auto exited = slot->try_wait();
  if (exited && !exited->has_value()) return true;
  slot.reset();
  return false;
}

bool probe_health(std::uint16_t port) {
  using Clock = std::chrono::steady_clock;
  // A listener that does not answer costs about two seconds in all, however it trickles:
  // status reads and starts hold the state lock and the command thread while they probe.
  const auto deadline = Clock::now() + kProbeLimit;
  // The deadline was set before this connect, so up to 800 ms spent here is taken out of the time
  // left for reading.
  Socket s{connect_local(port, 800)};
  if (s.fd < 0) return false;
  std::string request = "GET /api/live-agent/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  if (!send_all(s.fd, request)) return false;
  std::string response;
  char buf[4096];
  for (;;) {
    // Recomputed for every read. With 1500 ms gone, 500 ms are left and the poll waits 500 rather
    // than 1200, so a peer sending one byte at a time cannot stretch the probe.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Each read waits at most 1.2 s: a peer that keeps the connection open is not healthy.
    pollfd p{s.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(1200, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    // The end of the stream marks a complete answer. The request asks for "Connection: close", so
    // no Content-Length or chunk parsing is needed.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A health answer is a few hundred bytes; a peer that streams on is not the service.
    if (response.size() + static_cast<std::size_t>(n) > kProbeMaxBytes) return false;
    response.append(buf, static_cast<std::size_t>(n));
  }
  // Both the status and the service's name must match, since another web server on this port could
  // also answer 200. The name is searched for in the headers and the body alike.
  return is_valid_utf8(response) && response.size() >= 12 && response.starts_with("HTTP/1.1 200") &&
         response.find("live-agent-python") != std::string::npos;
}

bool port_in_use(std::uint16_t port) {
  Socket s{connect_local(port, 400)};
  return s.fd >= 0;
}

// Must be called without the state lock, which it takes itself once the child exists. It returns
// as soon as the process is launched; whether the service answers is for wait_until_ready to find
// out.
Status spawn_service_process(LocalAgentService& state, const std::string& python, const fs::path& root,
                             const fs::path& data_dir, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  if (port_in_use(port)) return fail("端口 " + port_text + " 已被占用，请先停止其他 live-agent 进程。");
  std::error_code ec;
  fs::create_directories(data_dir, ec);

  const fs::path log = data_dir / "live-agent.stdout.log";
  {
    std::string header = "===== " + utc_time_of_day(unix_seconds()) + " live-agent start: python=" + python +
                         ", root=" + path_text(root) + ", port=" + port_text + " =====\n";
    (void)write_file(log, {reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
  }

  ProcessSpec spec;
  spec.program = python;
  spec.args = {"main.py"};
  spec.cwd = root;
  spec.env = {{"LIVE_AGENT_PORT", port_text},
              {"LIVE_AGENT_HOST", "127.0.0.1"},
              {"LIVE_AGENT_BASE_URL", "http://127.0.0.1:" + port_text},
              {"LIVE_AGENT_DATA_DIR", path_text(data_dir)},
              {"LIVE_AGENT_MODELS_DIR", path_text(data_dir / "models")}};
  spec.in.kind = StdioKind::Null;
  // The log is opened once here to learn whether the child can write to it; if not, its output is piped.
  int probe = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const bool piped = probe < 0;
  if (piped) {
    spec.out.kind = StdioKind::Pipe;
    spec.err.kind = StdioKind::Pipe;
  } else {
    ::close(probe);
    spec.out = {StdioKind::File, log};
    spec.err_to_out = true;
  }

  auto child = ChildProcess::start(spec);
  if (!child) return fail("启动 live-agent 失败: " + child.error());
  // Recorded as soon as the pid is known, so that a host which ends before the service is ready
  // can still find the process in its next run.
  write_service_record(data_dir, child->pid(), port);
  if (piped) {
    // The pipe ends are taken before the child is moved into its slot. Each forwarder then owns
    // its descriptor and closes it when the output ends.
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

// Polls until the service is healthy, has exited, has been taken out of its slot, or the limit has
// passed. After a timeout the child stays in its slot and keeps running, so a slow model load can
// still finish.
Status wait_until_ready(LocalAgentService& state, const fs::path& data_dir, std::uint16_t port,
                        std::chrono::seconds limit) {
  const std::string port_text = std::to_string(port);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - started >= limit)
      return fail(error_with_log_tail(data_dir, "等待端口 " + port_text +
                                                    " 就绪超时，模型加载可能较慢，请稍后刷新或查看运行日志"));
    // Probed without the lock, so a stop request can get in between rounds even though one probe
    // may take about two seconds.
    if (probe_health(port)) {
      append_runtime_log(data_dir, "INFO", "本地口播服务健康检查通过（端口 " + port_text + "）");
      return ok_status();
    }
    auto slots = state.lock();
    if (!slots) return fail(kLockFailedText);
    // An empty slot means the child was released while this loop waited, for instance by
    // stop_local_agent.
    if (!slots->service) {
      slots.unlock();
      return fail(error_with_log_tail(data_dir, "live-agent 进程未在运行，启动可能失败"));
    }
    auto exited = slots->service->try_wait();
    if (exited && !exited->has_value()) {
      // Released before the sleep; holding the guard through the 500 ms pause would keep stops and
      // other starts waiting.
      slots.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    (void)slots->service->wait();
    // Reached when the child has exited or could not be asked. It is waited for first, then the
    // slot is emptied so that later calls do not take it for a managed service.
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
  // Tells a running model task that it was stopped: one that began at count 3 now reads 4 and
  // gives up. The flag alone would not do, since a newer task may have claimed it again.
  ++slots->stops;
  const fs::path data_dir = resolve_data_dir(paths);
  if (slots->downloader) {
    // The handle is moved out and the slot emptied before the kill, so the slot never keeps a
    // child that has already been ended. The lock is held until the wait is over, which keeps a
    // new start out meanwhile.
    ChildProcess child = std::move(*slots->downloader);
    slots->downloader.reset();
    (void)child.kill();
    (void)child.wait();
    stopped_download = true;
  }
  if (!slots->service) {
    // One this client started in an earlier run, still listening on the port.
    if (auto earlier = recorded_service(data_dir, state.port()); earlier && port_in_use(state.port())) {
      auto ended = end_recorded_service(*earlier);
      if (!ended) return fail("停止本地服务失败: " + ended.error());
      remove_service_record(data_dir);
      slots.unlock();
      append_runtime_log(data_dir, "INFO", "本地口播服务已停止");
      return std::string("本地口播服务已停止");
    }
    slots.unlock();
    // Stopping nothing is reported as a failure, but a cancelled model task or an ended downloader
    // is enough for success.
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

// Does the slow preparation without touching the state, so it needs no lock. Each step depends on
// the one before, and the first that fails ends the launch with its own message.
Result<Launch> prepare_launch(const shell::PathResolver& paths) {
  const fs::path root = resolve_live_agent_root(paths).path;
  std::error_code ec;
  if (!fs::is_regular_file(root / "main.py", ec)) return fail("未找到 live-agent 代码目录");
  const fs::path data_dir = resolve_data_dir(paths);
  fs::create_directories(data_dir, ec);
  if (ec) return fail("创建数据目录失败: " + system_error_text(ec));
  // Unpacking comes before the interpreter search, so that the search sees the data directory with
  // the packaged runtime already in place.
  if (auto archive = find_runtime_package(paths)) {
    auto unpacked = prepare_packaged_runtime(data_dir, *archive);
    if (!unpacked) return fail(unpacked.error());
  }
  auto python = resolve_python(data_dir, root);
  if (!python) return fail(kNoPythonText);
  return Launch{root, data_dir, *python};
}

// Returns the status at once when a healthy service of this client is already up or when models
// must be fetched first; otherwise it blocks for up to 120 seconds until the new service is ready.
Result<Json> start_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  auto launch = prepare_launch(paths);
  if (!launch) return fail(launch.error());
  const auto& [root, data_dir, python] = launch.value();
  const std::uint16_t port = state.port();
  const std::string port_text = std::to_string(port);

  auto slots = state.lock();
  if (!slots) return fail(kLockFailedText);
  // The managed child is checked first, then the one on record, then the bare port. By the last
  // check both of this client's own services are ruled out, so a remaining listener is foreign and
  // is refused rather than killed.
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
    // A recorded service that holds the port but does not answer healthily is ended and its record
    // removed, so that the port check below can find the port free.
    if (probe_health(port)) {
      slots.unlock();
      return build_status(paths, state);
    }
    (void)end_recorded_service(*earlier);
    remove_service_record(data_dir);
  }
  if (port_in_use(port)) {
    const bool live_agent = probe_health(port);
    slots.unlock();
    if (live_agent) return fail("端口 " + port_text + ": 已有 live-agent 在运行，请先停止其他进程。");
    return fail("端口 " + port_text + ": 已被非 live-agent 进程占用，请先释放端口。");
  }
  if (!verify_models(root, data_dir, true)) {
    append_runtime_log(data_dir, "INFO", "检测到模型清单未完整通过，将先补齐缺失/损坏文件再启动服务");
    // spawn_model_task locks the state to read the stop count, so the guard has to go first. The
    // returned status describes a service that is not running yet; the task starts it once the
    // models are ready.
    slots.unlock();
    spawn_model_task(state, python, root, data_dir, true);
    return build_status(paths, state);
  }
  // From here on spawn_service_process and wait_until_ready take the lock themselves.
  slots.unlock();
  append_runtime_log(data_dir, "INFO", "正在启动本地口播服务…");
  auto spawned = spawn_service_process(state, python, root, data_dir, port);
  if (!spawned) return fail(spawned.error());
  auto ready = wait_until_ready(state, data_dir, port, std::chrono::seconds(120));
  if (!ready) return fail(ready.error());
  return build_status(paths, state);
}

// The result of the stop is dropped because it fails when nothing was running, and a restart
// should then simply start the service.
Result<Json> restart_local_agent(const shell::PathResolver& paths, LocalAgentService& state) {
  (void)stop_local_agent(paths, state);
  return start_local_agent(paths, state);
}

// The task keeps a reference to the state, which must outlive the background tasks. The paths and
// the interpreter are moved in, so they do not depend on the caller.
void spawn_model_task(LocalAgentService& state, std::string python, fs::path root, fs::path data_dir,
                      bool start_afterwards) {
  // Claiming the flag is one atomic step, so of two simultaneous requests only one starts a task;
  // the other returns without an error.
  if (!state.begin_model_task()) return;
  std::uint64_t mark = 0;
  // The count at the start is the task's identity: any later stop raises it and makes stopped()
  // true from then on.
  if (auto slots = state.lock()) mark = slots->stops;
  // Without the lock the task cannot tell, and takes itself for stopped.
  auto stopped = [&state, mark] {
    auto slots = state.lock();
    return !slots || slots->stops != mark;
  };
  // Tracked so that the headless runner waits for the download before it exits.
  background_tasks().spawn([&state, python = std::move(python), root = std::move(root),
                            data_dir = std::move(data_dir), start_afterwards, mark, stopped] {
    append_runtime_log(data_dir, "INFO", "后台任务：检查并下载口播模型");
    auto ready = ensure_models(state, python, root, data_dir, mark);
    // A stop can arrive after the last file was fetched. Without this second look the task would
    // go on to start a service the user has just stopped.
    if (ready && stopped()) ready = fail("模型下载已被取消");
    if (!ready) {
      append_runtime_log(data_dir, "ERROR", "模型准备失败: " + ready.error());
    } else if (start_afterwards) {
      start_after_download(state, python, root, data_dir);
    } else {
      append_runtime_log(data_dir, "INFO", "本地口播模型安装完成，未启动服务");
    }
    // After a stop the flag is no longer this task's: a newer task may hold it.
    if (!stopped()) state.end_model_task();
  });
}

}  // namespace qel::local_agent
