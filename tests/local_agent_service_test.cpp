// The service lifecycle against the fixture live-agent on a port of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "common/tasks.h"
#include "local_agent/health.h"
#include "local_agent/lifecycle.h"
#include "local_agent/service_record.h"
#include "local_agent/status.h"
#include "support/live_agent_sandbox.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Runs the health probe, the readiness wait, start, stop and restart against real child processes,
// with a fixture live-agent whose mode decides how it behaves. Tests that need a certain behaviour
// on the port use spawn_fixture, which launches the process without looking at the models; the
// others call start_local_agent and take the full path, including a model download in the
// background. What the calls share is state: it holds the running service, the flag for a model
// task and a count of stops. Results are read from return values, from the two log files and from
// the processes themselves.
class ServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    (void)stop_local_agent(box.paths(), state);
    // Comes after the stop, which cancels a download that would otherwise be waited out. The wait
    // itself is needed because tasks write into the sandbox, which is destroyed next.
    background_tasks().wait_idle();
  }

  // Starts the fixture as the managed service; modes that listen are waited for.
  void spawn_fixture(std::string_view mode) {
    box.set_mode(mode);
    ASSERT_TRUE(spawn_service_process(state, box.python(), box.root(), box.data_dir(), port).ok());
    // A crashing service never listens and a slow one listens late, so polling would only use up
    // the full 5 s. The prefix test is there because the slow mode carries an argument, as in
    // "slow 30".
    if (mode == "crash" || mode.starts_with("slow")) return;
    // Waits for the port and not for health, since several modes listen but never pass the probe.
    for (int i = 0; i < 100 && !port_in_use(port); ++i) std::this_thread::sleep_for(50ms);
  }

  Result<Json> start_local_agent_on(LocalAgentService& s) { return start_local_agent(box.paths(), s); }

  // Overlapping matches count too, because the search resumes one character after the last hit:
  // "aa" is found twice in "aaa".
  int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  test::LiveAgentSandbox box;
  const std::uint16_t port = test::free_port();
  LocalAgentService state{port};
};

TEST_F(ServiceTest, ProbeAndStatusReadEndWhateverThePeerSends) {
  // Bounds, not speed: the trickled answer alone would take about 45 s, the flood never ends.
  spawn_fixture("trickle");
  // A timeout on each read would not be enough here, as every small piece of a trickled answer
  // could arrive in time; the probe as a whole has to be bounded.
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_health(port));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  started = std::chrono::steady_clock::now();
  const Json status = build_status(box.paths(), state);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(status["healthOk"], false);
  // managedRunning follows the process, not its health: the child is alive although the probe
  // fails.
  EXPECT_EQ(status["managedRunning"], true);
  ASSERT_TRUE(stop_local_agent(box.paths(), state).ok());

  spawn_fixture("flood");
  EXPECT_FALSE(probe_health(port));
  const fs::path sent = box.root() / "flood_sent";
  // The file appears some time after the probe has hung up, so it is polled for up to 5 s.
  for (int i = 0; i < 100 && !fs::exists(sent); ++i) std::this_thread::sleep_for(50ms);
  // What was read before the cut, plus what the loopback buffers held.
  EXPECT_LT(std::stoll(test::read_text(sent)), 32ll << 20);
}

TEST_F(ServiceTest, ProbeHealthAcceptsOnlyAClosedHttp11OkNamingTheService) {
  const std::pair<const char*, bool> cases[] = {
      {"ok", true}, {"no-marker", false}, {"http10", false}, {"hold", false}, {"bad-utf8", false}};
  for (const auto& [mode, healthy] : cases) {
    spawn_fixture(mode);
    EXPECT_EQ(probe_health(port), healthy) << mode;
    // Every mode uses the same port, so the next spawn would be refused if this service were still
    // listening.
    ASSERT_TRUE(stop_local_agent(box.paths(), state).ok());
  }
  // The request is compared byte for byte. "Connection: close" asks the server to end the
  // connection after its answer, which is how the probe can tell that the answer is complete.
  EXPECT_EQ(test::read_text(box.root() / "last_request"),
            "GET /api/live-agent/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nConnection: close\r\n\r\n");
}

TEST_F(ServiceTest, SpawnWritesTheHeaderAndTheServiceOutputToTheServiceLogWithItsEnvironment) {
  // Text left in the log beforehand shows that a spawn begins the file anew and does not append to
  // it.
  test::write_text(box.data_dir() / "live-agent.stdout.log", "output of an earlier run\n");
  spawn_fixture("ok");
  ASSERT_TRUE(wait_until_ready(state, box.data_dir(), port, 10s).ok());
  const std::string log = box.service_log();
  EXPECT_THAT(log, Not(HasSubstr("earlier run")));
  // MatchesRegex must match the entire text, so the last group takes in everything after the
  // header, line breaks included. The paths are used as patterns, where a dot matches any
  // character.
  EXPECT_THAT(log, ::testing::MatchesRegex("===== [0-9]{2}:[0-9]{2}:[0-9]{2} live-agent start: python=" +
                                           box.python() + ", root=" + box.root().string() + ", port=" +
                                           std::to_string(port) + " =====\n(.|\n)*"));
  EXPECT_THAT(log, HasSubstr("fixture live-agent: mode=ok port=" + std::to_string(port) + "\n"));
  EXPECT_THAT(log, HasSubstr("data dir: " + box.data_dir().string() + "\n"));
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] live-agent 进程已拉起，等待端口 " + std::to_string(port) + " 就绪…"));
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 本地口播服务健康检查通过（端口 " + std::to_string(port) + "）"));

  // Now the port is taken.
  EXPECT_EQ(spawn_service_process(state, box.python(), box.root(), box.data_dir(), port).error(),
            "端口 " + std::to_string(port) + " 已被占用，请先停止其他 live-agent 进程。");
}

TEST_F(ServiceTest, ServiceOutputGoesToTheRuntimeLogWhenTheServiceLogCannotBeOpened) {
  fs::create_directories(box.data_dir() / "live-agent.stdout.log");  // a directory cannot be opened for writing
  spawn_fixture("crash");
  EXPECT_FALSE(wait_until_ready(state, box.data_dir(), port, 10s).ok());
  // The forwarders copy on their own threads and may trail the exit.
  const std::string out = "[INFO] [service] loading models";
  const std::string err = "[INFO] [service-err] ModuleNotFoundError: No module named 'torch'";
  std::string log;
  // Standard output and standard error are forwarded separately, so the loop ends only when a line
  // of each has arrived, or after about 2 s.
  for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(20ms)) {
    log = box.runtime_log();
    if (log.find(out) != std::string::npos && log.find(err) != std::string::npos) break;
  }
  EXPECT_THAT(log, HasSubstr(out));
  EXPECT_THAT(log, HasSubstr(err));
  // Needs no wait of its own: the fixture prints this line before "loading models" on the same
  // stream.
  EXPECT_THAT(log, HasSubstr("[INFO] [service] fixture live-agent: mode=crash"));
}

TEST_F(ServiceTest, ReadinessWaitFailures) {
  const std::string p = std::to_string(port);
  // Nothing has been spawned yet, which gives an error of its own and not the timeout text.
  EXPECT_EQ(wait_until_ready(state, box.data_dir(), port, 5s).error(), "live-agent 进程未在运行，启动可能失败");

  spawn_fixture("slow 30");
  auto slow = wait_until_ready(state, box.data_dir(), port, 1s);
  // Only the beginning is compared, because the log tail that follows opens with a header
  // containing the time of day.
  EXPECT_THAT(slow.error(), ::testing::StartsWith("等待端口 " + p +
                                                   " 就绪超时，模型加载可能较慢，请稍后刷新或查看运行日志 · 日志: ====="));
  EXPECT_TRUE(state.lock()->service.has_value()) << "a slow service is left to load";
  EXPECT_THAT(box.runtime_log(), HasSubstr("[ERROR] 等待端口 " + p + " 就绪超时"));
}

TEST_F(ServiceTest, StartWithAllModelsSecondStartChangesNothingRestartReplaces) {
  box.fill_models();
  auto first = start_local_agent_on(state);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["message"], "本地口播服务运行中（端口 " + std::to_string(port) + "）");
  const int pid = state.lock()->service->pid();
  EXPECT_EQ((*first)["pid"], pid);

  auto second = start_local_agent_on(state);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ((*second)["pid"], pid);
  // Signal 0 delivers nothing and only reports whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  // The start message is logged when a service is really launched, so a count of 1 shows that the
  // second call did not get that far.
  EXPECT_EQ(count(box.runtime_log(), "正在启动本地口播服务…"), 1);

  auto restarted = restart_local_agent(box.paths(), state);
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_NE((*restarted)["pid"], pid);
  EXPECT_EQ((*restarted)["healthOk"], true);
  // Signal 0 still succeeds on a child that has ended but has not been reaped, so this loop passes
  // only once the old process has been both stopped and waited for.
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(::kill(pid, 0), 0) << "the old service was stopped";

  EXPECT_EQ(*stop_local_agent(box.paths(), state), "本地口播服务已停止");
  EXPECT_FALSE(state.lock()->service.has_value());
  EXPECT_FALSE(port_in_use(port));
  EXPECT_EQ(stop_local_agent(box.paths(), state).error(), "当前没有由客户端启动的本地服务");
}

TEST_F(ServiceTest, StartRefusesAPortTakenByAnotherProgram) {
  box.fill_models();
  {
    test::SilentListener listener;
    // The fixture's state is tied to another port, so the occupied one needs a state of its own.
    LocalAgentService other(listener.port());
    EXPECT_EQ(start_local_agent_on(other).error(),
              "端口 " + std::to_string(listener.port()) + ": 已被非 live-agent 进程占用，请先释放端口。");
  }
  // A live-agent that this client did not start answers on the port: no record names it.
  spawn_fixture("ok");
  ASSERT_TRUE(wait_until_ready(state, box.data_dir(), port, 10s).ok());
  // Without the record later_run cannot recognise the service, while state still holds the child
  // and lets TearDown stop it.
  fs::remove(box.data_dir() / kServiceRecordName);
  LocalAgentService later_run(port);
  EXPECT_EQ(start_local_agent_on(later_run).error(),
            "端口 " + std::to_string(port) + ": 已有 live-agent 在运行，请先停止其他进程。");
  EXPECT_EQ(stop_local_agent(box.paths(), later_run).error(), "当前没有由客户端启动的本地服务");
  EXPECT_TRUE(probe_health(port)) << "a live-agent not started by this state is never stopped";
}

TEST_F(ServiceTest, AServiceThatExitsDuringTheWaitFailsTheStartWithItsLogTail) {
  box.fill_models();
  box.set_mode("crash");
  auto started = start_local_agent_on(state);
  ASSERT_FALSE(started.ok());
  const std::string p = std::to_string(port);
  // The header, three printed lines; the blank one is dropped.
  auto lines = test::read_text(box.data_dir() / "live-agent.stdout.log");
  // The header contains the start time, so it is taken from the file and not spelled out in the
  // expected text.
  const std::string header = lines.substr(0, lines.find('\n'));
  EXPECT_EQ(started.error(), "live-agent 进程已异常退出，请检查 Python 依赖是否已安装（Flask/torch 等） · 日志: " + header +
                                 " | fixture live-agent: mode=crash port=" + p + " | data dir: " +
                                 box.data_dir().string() +
                                 " | loading models | ModuleNotFoundError: No module named 'torch'");
  // A dead child must not stay in the slot, or it would pass for a managed service.
  EXPECT_FALSE(state.lock()->service.has_value());
}

TEST_F(ServiceTest, MissingModelsAreDownloadedInTheBackgroundAndThenTheServiceStarts) {
  // The models are missing here, so start returns success before there is a service; download,
  // launch and readiness wait follow in the background task.
  auto started = start_local_agent_on(state);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ((*started)["bootstrapping"], true);
  // The task covers the readiness wait too, so the probe below needs no polling.
  background_tasks().wait_idle();
  EXPECT_FALSE(state.model_task_running());
  EXPECT_TRUE(probe_health(port));
  EXPECT_TRUE(state.lock()->service.has_value());
  const std::string log = box.runtime_log();
  EXPECT_THAT(log, HasSubstr("[INFO] 检测到模型清单未完整通过，将先补齐缺失/损坏文件再启动服务"));
  EXPECT_THAT(log, HasSubstr("[INFO] 后台任务：检查并下载口播模型"));
  EXPECT_THAT(log, HasSubstr("[INFO] [download] downloaded temp/default_face.jpg"));
  EXPECT_THAT(log, HasSubstr("[INFO] 本地口播服务健康检查通过"));
}

TEST_F(ServiceTest, StopDuringADownloadCancelsItAndNoSecondTaskStarts) {
  box.set_download_delay(60);
  ASSERT_TRUE(start_local_agent_on(state).ok());
  // The stop must come while a downloader process exists; an earlier one would take the path
  // tested in StopWhileTheTaskStillChecksModelsIsNotIgnored.
  const int downloader_pid = test::wait_for_downloader(state);
  ASSERT_GT(downloader_pid, 0);
  // A start during a download succeeds without adding a task, as the count of 1 below shows.
  ASSERT_TRUE(start_local_agent_on(state).ok());
  EXPECT_EQ(background_tasks().active(), 1u);

  EXPECT_EQ(*stop_local_agent(box.paths(), state), "模型下载任务已停止");
  background_tasks().wait_idle();
  EXPECT_NE(::kill(downloader_pid, 0), 0);
  const std::string log = box.runtime_log();
  EXPECT_EQ(count(log, "后台任务：检查并下载口播模型"), 1);
  EXPECT_THAT(log, HasSubstr("[INFO] 模型下载任务已停止"));
  EXPECT_THAT(log, HasSubstr("[ERROR] 模型准备失败: 模型下载已被取消"));
  EXPECT_FALSE(state.lock()->service.has_value());
}

TEST_F(ServiceTest, StopWhileTheTaskStillChecksModelsIsNotIgnored) {
  // A task that has not started its downloader yet (the full check takes minutes on real models).
  ASSERT_TRUE(state.begin_model_task());
  EXPECT_EQ(*stop_local_agent(box.paths(), state), "模型下载任务已停止");
  EXPECT_FALSE(state.model_task_running());
  // There was no process to end, so the raised count is the trace this stop leaves in the state.
  EXPECT_EQ(state.lock()->stops, 1u);
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 模型下载任务已停止"));
}

TEST_F(ServiceTest, ACancelledTaskLeavesTheNextTasksFlagAlone) {
  box.set_download_delay(60);
  ASSERT_TRUE(start_local_agent_on(state).ok());
  ASSERT_GT(test::wait_for_downloader(state), 0);
  EXPECT_EQ(*stop_local_agent(box.paths(), state), "模型下载任务已停止");
  // A new task starts before the cancelled one has noticed; when the old one ends,
  // the flag must still say a task is running.
  ASSERT_TRUE(start_local_agent_on(state).ok());
  ASSERT_TRUE(state.model_task_running());
  ASSERT_GT(test::wait_for_downloader(state), 0);
  for (int i = 0; i < 40 && count(box.runtime_log(), "模型准备失败: 模型下载已被取消") == 0; ++i)
    std::this_thread::sleep_for(50ms);
  // Exactly one cancellation: the first task has ended, and the second was not caught by a stop
  // that came before it.
  ASSERT_EQ(count(box.runtime_log(), "模型准备失败: 模型下载已被取消"), 1);
  // If the old task cleared the flag without checking whose it was, another start could begin a
  // second download beside the running one.
  EXPECT_TRUE(state.model_task_running());
}

}  // namespace
}  // namespace qel::local_agent
