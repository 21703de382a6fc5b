// The local-service commands end to end through `qelai --invoke`, each invocation a
// separate run of the application, on the product port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <thread>

#include "common/json.h"
#include "local_agent/health.h"
#include "local_agent/models.h"
#include "support/live_agent_sandbox.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct Reply {
  int code;
  std::string kind;  // "ok" or "error"
  Json value;
};

// One headless run with the sandbox's environment (the test process's own, inherited).
Reply invoke(const std::string& command) {
  auto [code, out] = test::shell_run(std::string(QEL_QELAI_PATH) + " --invoke " + command + " 2>/dev/null");
  auto space = out.find(' ');
  Reply r{code, out.substr(0, space), nullptr};
  if (space != std::string::npos) r.value = Json::parse(out.substr(space + 1), nullptr, false);
  return r;
}

// Runs of this test on one machine take turns on the product port.
class PortTurn {
 public:
  PortTurn() : fd_(::open("/tmp/qel-live-agent-8020.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~PortTurn() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// The service outlives the run that started it; the test ends it as a user would.
struct KillOnExit {
  int pid = -1;
  ~KillOnExit() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST(HeadlessLocalAgent, InstallStartLogsStopUninstall) {
  PortTurn turn;
  if (port_in_use(kServicePort)) GTEST_SKIP() << "another program listens on port 8020";
  test::LiveAgentSandbox box;
  test::ScopedEnv resources("QEL_RESOURCE_DIR", box.paths().resource_dir()->c_str());
  const std::string running = "本地口播服务运行中（端口 8020）";

  Reply fresh = invoke("local_agent_status");
  ASSERT_EQ(fresh.kind, "ok");
  EXPECT_EQ(fresh.value.size(), 17u);
  EXPECT_EQ(fresh.value["python"], box.python());
  EXPECT_EQ(fresh.value["message"], "首次使用需下载口播模型（约 5GB），点击「启动本地服务」将自动下载。");

  // The runner waits for the background download before it exits.
  Reply install = invoke("local_agent_install");
  ASSERT_EQ(install.kind, "ok") << install.value;
  EXPECT_EQ(install.value["bootstrapping"], true);
  EXPECT_TRUE(verify_models(box.root(), box.data_dir(), true));
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 本地口播模型安装完成，未启动服务"));

  Reply start = invoke("local_agent_start");
  KillOnExit service;
  ASSERT_EQ(start.kind, "ok") << start.value;
  ASSERT_TRUE(start.value["pid"].is_number());
  service.pid = start.value["pid"];
  EXPECT_EQ(start.value["managedRunning"], true);
  EXPECT_EQ(start.value["healthOk"], true);
  EXPECT_EQ(start.value["message"], running);

  Reply logs = invoke("local_agent_logs");
  ASSERT_EQ(logs.kind, "ok");
  const auto lines = logs.value["lines"].get<std::vector<std::string>>();
  EXPECT_THAT(lines, ::testing::Contains("[service] listening"));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("[INFO] 本地口播服务健康检查通过（端口 8020）")));

  // Each run is a new host: a later one finds the service through its record and still manages it.
  Reply later = invoke("local_agent_status");
  EXPECT_EQ(later.value["managedRunning"], true);
  EXPECT_EQ(later.value["pid"], service.pid);
  EXPECT_EQ(later.value["message"], running);
  Reply restart = invoke("local_agent_restart");
  ASSERT_EQ(restart.kind, "ok") << restart.value;
  ASSERT_TRUE(restart.value["pid"].is_number());
  service.pid = restart.value["pid"];
  EXPECT_EQ(restart.value["managedRunning"], true);
  EXPECT_NE(restart.value["pid"], later.value["pid"]);

  Reply stop = invoke("local_agent_stop");
  EXPECT_EQ(stop.kind, "ok");
  EXPECT_EQ(stop.value, "本地口播服务已停止");
  EXPECT_FALSE(port_in_use(kServicePort));
  Reply stopped = invoke("local_agent_status");
  EXPECT_EQ(stopped.value["managedRunning"], false);
  EXPECT_EQ(stopped.value["running"], false);
  EXPECT_EQ(invoke("local_agent_stop").value, "当前没有由客户端启动的本地服务");

  Reply uninstall = invoke("local_agent_uninstall");
  ASSERT_EQ(uninstall.kind, "ok") << uninstall.value;
  EXPECT_EQ(uninstall.value["modelsReady"], false);
  EXPECT_EQ(uninstall.value["bootstrap"]["phase"], "idle");
  EXPECT_EQ(uninstall.value["message"], "首次使用需下载口播模型（约 5GB），点击「启动本地服务」将自动下载。");
  EXPECT_FALSE(fs::exists(box.data_dir() / "models"));
}

}  // namespace
}  // namespace qel::local_agent
