// The downloader rows: a shell script run by /bin/sh in place of the interpreter.
#include <chrono>
#include <thread>

#include "local_agent_models_test.h"

namespace qel::local_agent {
namespace {

using namespace test_models;

// Reuses the model fixture but starts with nothing downloaded: the fixed files written by the base
// constructor are removed, and the manifest asks for an a.bin holding "hello".
class EnsureModelsTest : public ModelsTest {
 protected:
  EnsureModelsTest() {
    for (const char* rel : kFixed) fs::remove(data_ / rel);
    manifest({{"files", {{{"dest", "a.bin"}, {"size", 5}, {"sha256", kHelloSha}}}}});
  }
  // Despite its .py name the script is shell code, because run() passes /bin/sh as the
  // interpreter.
  void downloader(const std::string& body) { write_text(root_ / "scripts/desktop_bootstrap.py", body); }
  Status run() { return ensure_models(state_, "/bin/sh", root_, data_); }
  // The forwarders write on their own threads; wait for the line they owe.
  std::string log_with(const std::string& line) {
    // The deadline keeps a lost line from hanging the test. The log is returned either way, so the
    // caller's own check reports the failure.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log;
    while ((log = read_text(data_ / kRuntimeLogName)).find(line) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return log;
  }
  // Exits with 9 if the arguments or variables are wrong and with 8 if the working directory is.
  // It then keeps a copy of the status file as the downloader found it, and creates the fixed
  // files. It leaves a.bin out, so the text a test appends decides whether the final check passes.
  static constexpr const char* kWritesModels = R"(
[ "$1" = --data-dir ] && [ "$2" = "$LIVE_AGENT_DATA_DIR" ] || exit 9
[ "$LIVE_AGENT_MODELS_DIR" = "$2/models" ] || exit 9
[ -f scripts/desktop_bootstrap.py ] || exit 8  # runs in the project directory
cp "$2/bootstrap.status.json" "$2/status-at-start.json"
m="$LIVE_AGENT_MODELS_DIR"
mkdir -p "$m/pretrained_models/CosyVoice-300M-SFT" "$m/Wav2Lip/checkpoints" "$m/Wav2Lip/face_detection/detection/sfd" "$2/temp"
for f in pretrained_models/CosyVoice-300M-SFT/cosyvoice.yaml Wav2Lip/checkpoints/wav2lip_gan.pth Wav2Lip/face_detection/detection/sfd/s3fd.pth; do echo x > "$m/$f"; done
echo x > "$2/temp/default_face.jpg"
)";
  LocalAgentService state_;
};

TEST_F(EnsureModelsTest, DownloadsThenVerifies) {
  // Writes a normal line, a blank one and one on stderr. The blank one must leave nothing in the
  // log, and the stderr one must carry its own tag.
  downloader(std::string(kWritesModels) + "printf hello > \"$m/a.bin\"\necho 'fetching a.bin'\necho '  ' \necho 'slow mirror' >&2\n");
  auto st = run();
  ASSERT_TRUE(st) << st.error() << read_text(data_ / kRuntimeLogName);
  EXPECT_FALSE(state_.lock()->downloader);
  EXPECT_EQ(Json::parse(read_text(data_ / "status-at-start.json"))["message"], "正在准备下载口播模型…");
  auto status = read_bootstrap_status(data_);
  EXPECT_EQ(status.phase, "ready");
  EXPECT_EQ(status.progress, 100);
  EXPECT_EQ(status.message, "模型已就绪");
  std::string log = log_with("[download-err] slow mirror");
  EXPECT_NE(log.find("[INFO] 开始下载口播模型（约 5GB），请保持网络畅通\n"), std::string::npos);
  EXPECT_NE(log.find("[INFO] [download] fetching a.bin\n"), std::string::npos);
  EXPECT_NE(log.find("[INFO] [download-err] slow mirror\n"), std::string::npos);
  EXPECT_NE(log.find("[INFO] 模型下载完成，校验通过\n"), std::string::npos);
  EXPECT_EQ(log.find("[download]  "), std::string::npos);

  // A run that still wanted to download would now fail over the missing script, so success shows
  // that the check came first and was enough.
  fs::remove(root_ / "scripts/desktop_bootstrap.py");  // verified models need no downloader
  ASSERT_TRUE(run());
  EXPECT_NE(read_text(data_ / kRuntimeLogName).find("[INFO] 模型清单校验通过，跳过下载\n"), std::string::npos);
}

TEST_F(EnsureModelsTest, ALineThatIsNotUtf8DoesNotBreakTheDownload) {
  // The pause lets the forwarder reach the line before the downloader writes on.
  downloader(std::string(kWritesModels) +
             "printf '\\262\\342 50%%\\n'; sleep 0.3\necho 'after it'; printf hello > \"$m/a.bin\"\n");
  auto st = run();
  ASSERT_TRUE(st) << st.error() << read_text(data_ / kRuntimeLogName);
  std::string log = log_with("[download] after it");
  // The script's octal escapes are the bytes B2 and E2. The first is a continuation byte with no
  // start and the second a start with no continuation, so each becomes one U+FFFD. The later line
  // and the success message show that reading went on after them.
  EXPECT_NE(log.find("[INFO] [download] \uFFFD\uFFFD 50%\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] 模型下载完成，校验通过\n"), std::string::npos) << log;
}

// A reason the downloader left in the status file becomes the returned error. An empty one, or
// death by signal, gives the general text, which the log then shows twice, as prefix and as
// reason. In the last row "jello" has the right size, so only a full check after the download can
// refuse it.
TEST_F(EnsureModelsTest, Failures) {
  struct Case {
    const char* name;
    std::optional<std::string> script;  // none: no downloader
    const char* text;
    const char* logged;
  } cases[] = {
      {"no downloader", std::nullopt, "缺少 scripts/desktop_bootstrap.py，请重新打包桌面客户端",
       "[ERROR] 缺少 scripts/desktop_bootstrap.py，请重新打包桌面客户端\n"},
      {"reported error",
       R"(printf '{"phase":"failed","error":"网络错误: 连接超时"}' > "$2/bootstrap.status.json"; exit 3)",
       "网络错误: 连接超时", "[ERROR] 模型下载失败: 网络错误: 连接超时\n"},
      {"no reason", R"(printf '{"phase":"failed","error":""}' > "$2/bootstrap.status.json"; exit 1)", "模型下载失败",
       "[ERROR] 模型下载失败: 模型下载失败\n"},
      {"killed", "kill -9 $$", "模型下载失败", "[ERROR] 模型下载失败: 模型下载失败\n"},
      {"exit 0, models still wrong", std::string(kWritesModels) + "printf jello > \"$m/a.bin\"",
       "模型下载完成但校验失败，请检查网络后重试", "[ERROR] 模型下载完成但校验失败，请检查网络后重试\n"},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / "scripts/desktop_bootstrap.py");
    if (c.script) downloader(*c.script);
    auto st = run();
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error(), c.text) << c.name;
    EXPECT_NE(read_text(data_ / kRuntimeLogName).find(c.logged), std::string::npos) << c.name;
    EXPECT_FALSE(state_.lock()->downloader) << c.name;
  }
}

TEST_F(EnsureModelsTest, InterpreterThatCannotStart) {
  downloader("exit 0");
  auto st = ensure_models(state_, (tmp_ / "no-python").string(), root_, data_);
  ASSERT_FALSE(st);
  // The tail is the system's text for the failed start, here a path that does not exist.
  EXPECT_EQ(st.error(), "启动模型下载器失败: No such file or directory");
}

TEST_F(EnsureModelsTest, AStopSinceTheTaskBeganCancelsBeforeTheDownloaderRuns) {
  downloader("echo ran > ran.txt\nexit 0");
  // The post-increment leaves mark one below the current count, which is how the task can tell
  // that a stop came after it began.
  std::uint64_t mark = state_.lock()->stops++;  // what a stop during the full check leaves behind
  write_text(data_ / kStatusFileName, R"({"phase":"idle","progress":0})");
  auto st = ensure_models(state_, "/bin/sh", root_, data_, mark);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "模型下载已被取消");
  // The downloader runs in the project folder, so ran.txt would appear here if it had been
  // started.
  EXPECT_FALSE(fs::exists(root_ / "ran.txt"));
  EXPECT_FALSE(state_.lock()->downloader.has_value());
  // A cancelled task announces no download and leaves the status file as it was.
  EXPECT_EQ(read_bootstrap_status(data_).phase, "idle");
  EXPECT_EQ(read_text(data_ / kRuntimeLogName).find("开始下载口播模型"), std::string::npos);
}

TEST_F(EnsureModelsTest, EmptiedSlotCancels) {
  // exec puts sleep in the shell's own process, so the kill below hits it directly. As a child it
  // would outlive the shell and hold the output pipe open for up to 30 seconds.
  downloader("echo started\nexec sleep 30");
  std::thread stopper([&] {
    // a kill before the child has spoken would leave nothing to check in the log
    (void)log_with("[download] started");
    for (;;) {
      {
        // The guard lives only inside this block, so the lock is free during the sleep and the
        // task can get at the slot.
        auto slots = state_.lock();
        if (slots->downloader) {
          (void)slots->downloader->kill();
          (void)slots->downloader->wait();
          // The empty slot is what marks a cancellation. A downloader that is killed while its
          // slot stays filled is reported as a failed download, as in the "killed" row above.
          slots->downloader.reset();
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto st = run();
  // Joined before any ASSERT can leave the function, because destroying a thread that is still
  // joinable ends the program.
  stopper.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "模型下载已被取消");
  EXPECT_NE(log_with("[download] started").find("[INFO] [download] started\n"), std::string::npos);
}

}  // namespace
}  // namespace qel::local_agent
