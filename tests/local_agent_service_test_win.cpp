// The service's lifecycle on Windows with fake_python.exe as the interpreter and the live-agent:
// start, readiness, the service log, a crash, and a service an earlier run started.
#include <gtest/gtest.h>

#include <thread>

#include "common/files.h"
#include "common/process_identity.h"
#include "common/tasks.h"
#include "local_agent/health.h"
#include "local_agent/layout.h"
#include "local_agent/lifecycle.h"
#include "local_agent/runtime_log.h"
#include "local_agent/service_record.h"
#include "local_agent/status.h"
#include "support/fake_python.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::write_text;

class WindowsServiceTest : public ::testing::Test {
 protected:
  WindowsServiceTest() {
    write_text(root_ / "main.py", "");
    // The manifest asks for one file of 5 bytes, and "hello" below is exactly that long, so the
    // models count as complete and no download starts.
    write_text(root_ / "scripts\\desktop_models_manifest.json", R"({"files":[{"dest":"a.bin","size":5}]})");
    for (const char* rel : {"models\\pretrained_models\\CosyVoice-300M-SFT\\cosyvoice.yaml",
                            "models\\Wav2Lip\\checkpoints\\wav2lip_gan.pth",
                            "models\\Wav2Lip\\face_detection\\detection\\sfd\\s3fd.pth", "temp\\default_face.jpg"})
      write_text(data_ / rel, "x");
    write_text(data_ / "models\\a.bin", "hello");
    fs::create_directories(tmp_ / "resources");
    paths_.resource = tmp_ / "resources";
  }
  void TearDown() override {
    (void)stop_local_agent(paths_, state_);
    background_tasks().wait_idle();
  }
  // Gives the port up to 100 × 50 ms = 5 s to close, then reports what a last check finds.
  bool port_freed() {
    for (int i = 0; i < 100 && port_in_use(port_); ++i) std::this_thread::sleep_for(50ms);
    return !port_in_use(port_);
  }
  std::string service_log() { return test::read_text(data_ / kServiceLogName); }

  test::TempDir tmp_;
  // Members are initialised in this order, so the paths must come before the variables that take
  // them. The conversion from UTF-8 is needed because a path built from a plain char string on
  // Windows is read in the system code page.
  fs::path root_ = tmp_ / "ai-live-client", data_ = tmp_ / path_from_utf8("张三\\数据");
  fs::path python_ = test::fake_python(tmp_ / path_from_utf8("工具\\python.exe"));
  ScopedEnv data_env_{kDataDirVar, data_}, root_env_{kLiveAgentDirVar, root_};
  ScopedEnv python_env_{"QEL_PYTHON", python_}, source_env_{kSourceDirVar, nullptr};
  shell::FixedPaths paths_;
  const std::uint16_t port_ = test::free_port();
  LocalAgentService state_{port_};
};

TEST_F(WindowsServiceTest, StartsUnderAChineseDataFolderLogsItsOutputAndStops) {
  auto started = start_local_agent(paths_, state_);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["managedRunning"], true);
  EXPECT_EQ((*started)["healthOk"], true);
  EXPECT_EQ((*started)["dataDir"], path_text(data_));
  EXPECT_TRUE(probe_health(port_));
  // The child writes its lines in text mode, ending them with CR LF.
  const auto lines = tail_lines(data_ / kServiceLogName, 10);
  ASSERT_EQ(lines.size(), 3u) << service_log();
  EXPECT_NE(lines[0].find("live-agent start: python=" + path_text(python_)), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "listening on " + std::to_string(port_));
  EXPECT_EQ(lines[2], "就绪");

  auto stopped = stop_local_agent(paths_, state_);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, "本地口播服务已停止");
  EXPECT_TRUE(port_freed());
  EXPECT_FALSE(fs::exists(data_ / kServiceRecordName));
}

TEST_F(WindowsServiceTest, ACrashIsReportedWithTheServiceLogsTail) {
  // Replaces the interpreter at the same path, so the environment variable set by the fixture
  // still leads to it.
  test::fake_python(python_, "crash");
  auto started = start_local_agent(paths_, state_);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("live-agent 进程已异常退出，请检查 Python 依赖是否已安装（Flask/torch 等） · 日志: ====="))
      << started.error();
  EXPECT_TRUE(started.error().ends_with(" | loading | boom")) << started.error();
}

TEST_F(WindowsServiceTest, ALaterRunStopsTheServiceAnEarlierRunStarted) {
  int pid;
  {
    LocalAgentService earlier(port_);
    ASSERT_TRUE(spawn_service_process(earlier, path_text(python_), root_, data_, port_));
    ASSERT_TRUE(wait_until_ready(earlier, data_, port_, 20s));
    pid = earlier.lock()->service->pid();
  }  // that run ends; its service goes on
  ASSERT_TRUE(process_start_time(pid));
  // state_ has not started anything; it can know this service only through the record.
  EXPECT_EQ(build_status(paths_, state_)["managedRunning"], true);
  auto stopped = stop_local_agent(paths_, state_);
  ASSERT_TRUE(stopped) << stopped.error();
  // Read once right after the stop, so the process must already be gone, whereas the port is given
  // time to close.
  EXPECT_FALSE(process_start_time(pid));
  EXPECT_TRUE(port_freed());
}

}  // namespace
}  // namespace qel::local_agent
