// The transfer rows that need POSIX: file modes, symbolic links, a file size limit and the
// headless runner started from a shell.
#include <signal.h>
#include <sys/resource.h>

#include "downloads_transfer_test.h"
#include "support/recording_channel.h"
#include "support/shell_run.h"

using namespace qel;
using namespace qel::downloads;
using namespace qel::test::transfers;
using qel::test::RecordingChannel;

TEST_F(Transfers, SaveAsKeepsTheModeAndWritesThroughALink) {
  auto dir = dir_ / "save-as";
  auto keep = dir / "keep.png";
  for (const char* path : {"/drop", "/photo"}) {
    SCOPED_TRACE(path);
    qel::test::write_text(keep, "old bytes");
    fs::permissions(keep, fs::perms(0600));
    (void)download_image_to_path(url(path), keep.string(), nullptr);
    EXPECT_EQ(fs::status(keep).permissions() & fs::perms::all, fs::perms(0600));
  }
  // A link is written through, as the dialog's user meant the file it points at.
  auto link = dir / "link.png";
  fs::create_symlink(keep, link);
  ASSERT_TRUE(download_image_to_path(url("/chunked"), link.string(), nullptr));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(keep), "012345678901234567890123456789");
}

TEST_F(Transfers, FailedWriteRemovesThePartialFile) {
  auto target = dir_ / "big.png";
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100'000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto channel = std::make_shared<RecordingChannel>();
  auto r = download_image_to_path(url("/photo"), target.string(), channel);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "写入图片文件失败: " + errno_text(EFBIG));
  EXPECT_TRUE(names_in(dir_).empty());
  EXPECT_EQ(channel->messages().back().find("finished"), std::string::npos);
}

// The headless runner end to end: the command as registered, its progress lines and the path.
TEST_F(Transfers, HeadlessRunnerSavesIntoDownloads) {
  auto home = dir_ / "home";
  std::string args = "{\"url\":\"" + url("/photo?x=1") + "\",\"filename\":null,\"onProgress\":\"@channel\"}";
  auto run = qel::test::shell_run("HOME=" + home.string() + " XDG_CONFIG_HOME=" + (home / "cfg").string() + " " +
                                  QEL_QELAI_PATH + " --invoke download_image_to_downloads " +
                                  qel::test::shell_quote(args));
  ASSERT_EQ(run.code, 0) << run.out;
  const std::string& out = run.out;
  auto saved = home / "Downloads" / "photo.png";
  EXPECT_TRUE(out.starts_with("progress " + progress(0, "300000", "0", "downloading") + "\n")) << out;
  EXPECT_TRUE(out.ends_with("progress " + progress(300'000, "300000", "100", "finished") + "\nok \"" +
                            saved.string() + "\"\n"))
      << out;
  EXPECT_EQ(read_file(saved), kPhoto);
}
