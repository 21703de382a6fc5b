// The status object and its message rules, the log view, install and uninstall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "common/tasks.h"
#include "local_agent/health.h"
#include "local_agent/install.h"
#include "local_agent/lifecycle.h"
#include "local_agent/models.h"
#include "local_agent/runtime_log.h"
#include "local_agent/service_record.h"
#include "local_agent/status.h"
#include "support/live_agent_sandbox.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Checks what the user gets to see: the status object and its message, the combined log view, and
// the outcome of installing and uninstalling the models. A test brings the sandbox into some
// condition through files, environment variables or a running fixture, then compares the answer
// with exact texts. Two states share one port and one data folder: state stands for this client,
// and outside starts a live-agent that is made foreign by deleting its record. Install and
// uninstall are also checked for what they refuse while a service is running.
const std::string kPackageFile = "python-runtime-windows-x64-v1.1.0.tar.gz";

class StatusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both have to be stopped, because a service whose record was deleted can be stopped only
    // through the state that holds its process. The error from a state with nothing to stop is
    // ignored.
    for (auto* s : {&state, &outside}) (void)stop_local_agent(box.paths(), *s);
    background_tasks().wait_idle();
  }

  Json status() { return build_status(box.paths(), state); }
  std::string port_text() const { return std::to_string(port); }

  // The fixture on the port, started through the given state and waited for when it listens.
  void run_fixture(LocalAgentService& s, std::string_view mode) {
    box.set_mode(mode);
    ASSERT_TRUE(spawn_service_process(s, box.python(), box.root(), box.data_dir(), port).ok());
    // Other modes are left unwaited on purpose: the slow one is needed while its port is still
    // closed.
    if (mode == "ok") {
      ASSERT_TRUE(wait_until_ready(s, box.data_dir(), port, 10s).ok());
    }
  }

  // A live-agent on the port that this client did not start: no record names it.
  void run_other_live_agent() {
    run_fixture(outside, "ok");
    // Done after the service is ready. From here on state cannot recognise it, but outside still
    // holds the process and can stop it.
    fs::remove(box.data_dir() / kServiceRecordName);
  }

  // Interpreter lookup that finds nothing: the named interpreter fails its check and the search path is empty.
  void no_interpreter() {
    test::write_script(dir / "bad-python", "exit 1");
    // Both ways of finding an interpreter have to be closed: the variable names a script that
    // exits with 1, and PATH leads to an empty folder.
    python_env.emplace("QEL_PYTHON", dir / "bad-python");
    fs::create_directories(dir / "empty-bin");
    path_env.emplace("PATH", dir / "empty-bin");
  }

  test::LiveAgentSandbox box;
  test::TempDir dir;
  // Left empty until no_interpreter fills them, so the other tests run with the environment
  // unchanged.
  std::optional<test::ScopedEnv> python_env, path_env;
  const std::uint16_t port = test::free_port();
  LocalAgentService state{port};
  LocalAgentService outside{port};  // the starter of a live-agent that is not this client's
};

// Returns the keys in the order of iteration, so comparing the result with a list checks their
// order as well as their names.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(StatusTest, FreshMachineGivesTheWholeObjectInOrder) {
  const Json s = status();
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"running", "managedRunning", "bootstrapping", "port", "root",
                                                  "dataDir", "python", "bundled", "pid", "healthOk", "modelsReady",
                                                  "runtimeReady", "runtimeDownloadUrl", "runtimePackageFile",
                                                  "runtimeDownloadOnLaunch", "bootstrap", "message"}));
  EXPECT_EQ(keys_of(s["bootstrap"]),
            (std::vector<std::string>{"phase", "progress", "message", "currentFile", "error", "modelsReady"}));
  // Covers the first 12 of the 17 values; the remaining five are checked one by one below. The
  // root is compared in its canonical form, the data folder as it was given.
  const Json expected_head = {{"running", false},
                              {"managedRunning", false},
                              {"bootstrapping", false},
                              {"port", port},
                              {"root", fs::canonical(box.root()).string()},
                              {"dataDir", box.data_dir().string()},
                              {"python", box.python()},
                              {"bundled", false},
                              {"pid", nullptr},
                              {"healthOk", false},
                              {"modelsReady", false},
                              {"runtimeReady", true}};
  for (const auto& [key, value] : expected_head.items()) EXPECT_EQ(s[key], value) << key;
  EXPECT_THAT(s["runtimeDownloadUrl"].get<std::string>(), ::testing::EndsWith("/downloads/python/" + kPackageFile));
  EXPECT_EQ(s["runtimePackageFile"], kPackageFile);
  EXPECT_EQ(s["runtimeDownloadOnLaunch"], false);
  // There is no status file yet, and the object still has all its fields, with empty defaults.
  EXPECT_EQ(s["bootstrap"], Json::parse(R"({"phase":"","progress":0,"message":"","currentFile":"","error":"","modelsReady":false})"));
  EXPECT_EQ(s["message"], "首次使用需下载口播模型（约 5GB），点击「启动本地服务」将自动下载。");
}

TEST_F(StatusTest, MessagesWhenTheProjectOrTheInterpreterIsMissing) {
  fs::remove(box.root() / "main.py");
  EXPECT_THAT(status()["message"].get<std::string>(), ::testing::StartsWith("未找到 live-agent 代码目录。"));
  // The project is made whole again, so that the interpreter is the one thing missing in the next
  // part.
  test::write_text(box.root() / "main.py", "");

  no_interpreter();
  Json s = status();
  EXPECT_EQ(s["python"], nullptr);
  EXPECT_EQ(s["runtimeReady"], false);
  EXPECT_EQ(s["message"], "口播 Python runtime 未安装；安装包已脱离该资源，后续仅在口播本地服务入口按需准备：" + kPackageFile);

  // The content is plain text and not a real archive, yet the runtime counts as ready: status goes
  // by the file being there and does not open it.
  test::write_text(dir / "resources-with-runtime" / "python-runtime.tar.gz", "archive");
  shell::FixedPaths with_archive;
  with_archive.resource = dir / "resources-with-runtime";
  s = build_status(with_archive, state);
  EXPECT_EQ(s["runtimeReady"], true);
  EXPECT_EQ(s["message"], "内置 Python runtime 已随安装包提供，首次启动本地服务时会自动解压。");
}

TEST_F(StatusTest, ReadyButNotManagedMessagesFollowThePort) {
  box.fill_models();
  EXPECT_EQ(status()["message"], "本地口播服务未运行");

  {
    test::SilentListener listener;
    // Tied to the listener's port, so that status looks at the occupied port and not at the
    // fixture's free one.
    LocalAgentService occupied(listener.port());
    const Json s = build_status(box.paths(), occupied);
    EXPECT_EQ(s["healthOk"], false);
    EXPECT_EQ(s["message"], "端口 " + std::to_string(listener.port()) + " 已被占用，但未通过 live-agent 健康检查");
  }

  run_other_live_agent();
  const Json s = status();
  EXPECT_EQ(s["running"], true);
  EXPECT_EQ(s["managedRunning"], false);
  EXPECT_EQ(s["pid"], nullptr);
  // The same text as for a managed service; only managedRunning and the missing pid tell the two
  // apart.
  EXPECT_EQ(s["message"], "本地口播服务运行中（端口 " + port_text() + "）");
}

TEST_F(StatusTest, ManagedServiceMessagesAndACrashEmptiesTheSlot) {
  box.fill_models();
  run_fixture(state, "slow 30");
  Json s = status();
  EXPECT_EQ(s["managedRunning"], true);
  // The port is not open yet, so a living child is enough for running to be true.
  EXPECT_EQ(s["running"], true);
  EXPECT_EQ(s["pid"], state.lock()->service->pid());
  EXPECT_EQ(s["message"], "服务进程已启动，端口尚未就绪，请稍后刷新。");
  ASSERT_TRUE(stop_local_agent(box.paths(), state).ok());

  run_fixture(state, "ok");
  s = status();
  EXPECT_EQ(s["healthOk"], true);
  EXPECT_EQ(s["message"], "本地口播服务运行中（端口 " + port_text() + "）");

  // Kills the service without going through the client, so the state still holds the child when
  // status is next called.
  ASSERT_EQ(::kill(state.lock()->service->pid(), SIGKILL), 0);
  for (int i = 0; i < 50 && port_in_use(port); ++i) std::this_thread::sleep_for(20ms);
  // A process may close its sockets slightly before it can be seen as ended, so the closed port
  // alone is not proof enough.
  std::this_thread::sleep_for(100ms);
  s = status();
  EXPECT_EQ(s["managedRunning"], false);
  EXPECT_EQ(s["running"], false);
  EXPECT_EQ(s["pid"], nullptr);
  // Nothing else has touched the state since the kill, so it was the status call that noticed the
  // dead child and emptied the slot.
  EXPECT_FALSE(state.lock()->service.has_value());
  EXPECT_EQ(s["message"], "本地口播服务未运行");
}

TEST_F(StatusTest, DownloadStateAdjustsTheStatusFile) {
  // The inputs are whether the model files are in place, whether a task is running and what the
  // status file says; the outputs are the bootstrap object and the top-level message.
  struct Case {
    const char* name;
    bool models, task;
    const char* file;
    const char* bootstrap;
    const char* message;
  };
  // Complete files override a stored downloading phase, turning 40 into ready at 100 with file and
  // error cleared, but a stored failure stays at 60. The top-level message is decided separately:
  // with complete files and a task it announces the start, even in the failed case, and without a
  // task it says that the service is not running. Fields absent from the file are filled in, such
  // as an empty error.
  const Case cases[] = {
      {"download finished, service starting", true, true,
       R"({"phase":"downloading_models","progress":40,"message":"正在下载口播模型…","currentFile":"a.pth","error":"","modelsReady":false})",
       R"({"phase":"ready","progress":100,"message":"模型已就绪，正在启动 live-agent…","currentFile":"","error":"","modelsReady":true})",
       "模型已就绪，正在启动 live-agent…"},
      {"downloader failed although the files are complete", true, true,
       R"({"phase":"failed","progress":60,"message":"下载失败","currentFile":"a.pth","error":"网络错误"})",
       R"({"phase":"failed","progress":60,"message":"下载失败","currentFile":"a.pth","error":"网络错误","modelsReady":false})",
       "模型已就绪，正在启动 live-agent…"},
      {"downloading", false, true,
       R"({"phase":"downloading_models","progress":40,"message":"正在下载 llm.pt 40%","currentFile":"llm.pt"})",
       R"({"phase":"downloading_models","progress":40,"message":"正在下载 llm.pt 40%","currentFile":"llm.pt","error":"","modelsReady":false})",
       "正在下载 llm.pt 40%"},
      {"leftover of an interrupted download", true, false,
       R"({"phase":"downloading_models","progress":40,"message":"正在下载口播模型…","currentFile":"a.pth"})",
       R"({"phase":"ready","progress":100,"message":"正在下载口播模型…","currentFile":"","error":"","modelsReady":true})",
       "本地口播服务未运行"},
  };
  box.fill_models();
  const fs::path models = box.data_dir() / "models";
  for (const auto& c : cases) {
    // Moved aside and not deleted, so the complete set can be put back for the next case.
    if (!c.models) fs::rename(models, box.data_dir() / "models-aside");
    test::write_text(box.data_dir() / "bootstrap.status.json", c.file);
    if (c.task) {
      // Only the flag is set; no download runs that could overwrite the status file.
      ASSERT_TRUE(state.begin_model_task());
    }
    const Json s = status();
    state.end_model_task();
    if (!c.models) fs::rename(box.data_dir() / "models-aside", models);
    EXPECT_EQ(s["bootstrapping"], c.task) << c.name;
    EXPECT_EQ(s["bootstrap"], Json::parse(c.bootstrap)) << c.name;
    EXPECT_EQ(s["message"], c.message) << c.name;
  }
}

TEST_F(StatusTest, LogsAreTheRuntimeTailThenTheTrimmedServiceTail) {
  EXPECT_EQ(read_local_agent_logs(box.paths()), Json::parse(R"({"lines":[]})"));
  std::string runtime, service;
  for (int i = 1; i <= 300; ++i) runtime += "[00:00:00] [INFO] line " + std::to_string(i) + "\n";
  for (int i = 1; i <= 100; ++i) service += "  out " + std::to_string(i) + " \r\n";
  test::write_text(box.data_dir() / "live-agent.runtime.log", runtime);
  test::write_text(box.data_dir() / "live-agent.stdout.log", service);
  const auto lines = read_local_agent_logs(box.paths())["lines"];
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines[0], "[00:00:00] [INFO] line 181");
  EXPECT_EQ(lines[119], "[00:00:00] [INFO] line 300");
  EXPECT_EQ(lines[120], "[service] out 21");
  EXPECT_EQ(lines[199], "[service] out 100");

  // Two of the three lines are blank and are dropped. With one service line the limit of 200 is
  // not reached, so all 150 runtime lines remain: 150 + 1 = 151.
  test::write_text(box.data_dir() / "live-agent.stdout.log", "\n   \nonly line\n");
  EXPECT_EQ(read_local_agent_logs(box.paths())["lines"].back(), "[service] only line");
  EXPECT_EQ(read_local_agent_logs(box.paths())["lines"].size(), 151u);
}

TEST_F(StatusTest, InstallDownloadsOnceAndNeverStartsTheService) {
  // Keeps the download going long enough for the second install call to find it running.
  box.set_download_delay(60);
  auto first = install_local_agent(box.paths(), state);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["bootstrapping"], true);
  auto again = install_local_agent(box.paths(), state);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["bootstrapping"], true);
  EXPECT_EQ(background_tasks().active(), 1u);
  ASSERT_GT(test::wait_for_downloader(state), 0);
  ASSERT_TRUE(stop_local_agent(box.paths(), state).ok());
  background_tasks().wait_idle();
  const std::string log = box.runtime_log();
  // Equal first and last positions mean that the line does not occur twice, so the second call did
  // not begin another installation.
  EXPECT_EQ(log.find("开始安装本地口播模型资源"), log.rfind("开始安装本地口播模型资源"));

  box.set_download_delay(0);
  ASSERT_TRUE(install_local_agent(box.paths(), state).ok());
  background_tasks().wait_idle();
  EXPECT_TRUE(verify_models(box.root(), box.data_dir(), true));
  // This is where install differs from start: once the download is complete, the slot stays empty.
  EXPECT_FALSE(state.lock()->service.has_value());
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 本地口播模型安装完成，未启动服务"));
}

TEST_F(StatusTest, InstallWithCompleteModelsOrARunningService) {
  // As long as the models cannot count as complete, install has no finished result to return
  // early, and the refusals below come from the running service.
  test::write_text(box.root() / "scripts/desktop_models_manifest.json", "{\"files\":[]}");  // never complete
  run_fixture(state, "ok");
  EXPECT_EQ(install_local_agent(box.paths(), state).error(), "本地口播服务正在运行，请先停止服务后再安装/修复模型。");
  ASSERT_TRUE(stop_local_agent(box.paths(), state).ok());
  run_other_live_agent();
  // The service is not managed by state this time, so the refusal also covers a live-agent that
  // merely answers on the port.
  EXPECT_EQ(install_local_agent(box.paths(), state).error(), "本地口播服务正在运行，请先停止服务后再安装/修复模型。");
  EXPECT_EQ(background_tasks().active(), 0u);
  ASSERT_TRUE(stop_local_agent(box.paths(), outside).ok());

  // Brings back the fixture's real manifest, which the files written by fill_models satisfy.
  fs::copy_file(fs::path(QEL_SOURCE_DIR) / "tests/fixtures/live_agent/scripts/desktop_models_manifest.json",
                box.root() / "scripts/desktop_models_manifest.json", fs::copy_options::overwrite_existing);
  box.fill_models();
  auto done = install_local_agent(box.paths(), state);
  ASSERT_TRUE(done.ok()) << done.error();
  // Already true in the direct answer: with complete models there is nothing to download and no
  // task to wait for.
  EXPECT_EQ((*done)["modelsReady"], true);
  EXPECT_EQ((*done)["bootstrap"]["phase"], "ready");
  EXPECT_EQ((*done)["bootstrap"]["message"], "模型已安装");
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 模型清单校验通过，无需重新安装"));
}

TEST_F(StatusTest, UninstallRemovesTheModelsAndKeepsLogsAndRuntime) {
  box.fill_models();
  test::write_text(box.data_dir() / "temp/live_agent/work.bin", "x");
  test::write_text(box.data_dir() / "python-runtime/READY", "");
  run_other_live_agent();
  // A foreign live-agent may be using the models, so uninstall refuses and, as the next check
  // shows, leaves them in place.
  EXPECT_EQ(uninstall_local_agent(box.paths(), state).error(),
            "端口 " + port_text() + " 仍有 live-agent 在运行，请先停止服务后再卸载模型。");
  EXPECT_TRUE(fs::exists(box.data_dir() / "models"));
  ASSERT_TRUE(stop_local_agent(box.paths(), outside).ok());

  run_fixture(state, "ok");
  // Uninstall stops this client's own service by itself, whereas install refuses in the same
  // situation.
  auto removed = uninstall_local_agent(box.paths(), state);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_FALSE(state.lock()->service.has_value());
  for (const char* gone : {"models", "temp/default_face.jpg", "temp/live_agent"})
    EXPECT_FALSE(fs::exists(box.data_dir() / gone)) << gone;
  // Only the model files and the work folder inside temp are removed; temp itself stays, as do the
  // unpacked runtime and both logs.
  for (const char* kept : {"temp", "python-runtime/READY", "live-agent.stdout.log", "live-agent.runtime.log"})
    EXPECT_TRUE(fs::exists(box.data_dir() / kept)) << kept;
  EXPECT_EQ((*removed)["modelsReady"], false);
  EXPECT_EQ((*removed)["running"], false);
  // The bootstrap part is reset too, so that no earlier download state is shown for models that
  // are gone.
  EXPECT_EQ((*removed)["bootstrap"]["phase"], "idle");
  EXPECT_EQ((*removed)["bootstrap"]["message"], "本地口播模型未安装");
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 本地口播服务已停止"));
  EXPECT_THAT(box.runtime_log(), HasSubstr("[INFO] 本地口播模型已卸载"));
}

}  // namespace
}  // namespace qel::local_agent
