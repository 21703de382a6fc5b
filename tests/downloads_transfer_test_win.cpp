// The transfer rows only Windows has: Chinese and drive-letter paths, and names Windows does not
// make files of.
#include <cstdlib>

#include "downloads_transfer_test.h"
#include "support/recording_channel.h"

using namespace qel;
using namespace qel::downloads;
using namespace qel::test::transfers;

TEST_F(Transfers, WindowsSavePaths) {
  const std::string root = path_text(dir_);
  ASSERT_EQ(root.substr(1, 2), ":\\") << root;
  for (const std::string& path : {path_text(dir_ / u8"图片" / u8"海报.png"), root + "\\a\\b\\back.png",
                                  root + "/fwd/slash.png"}) {
    auto r = download_image_to_path(url("/photo"), path, nullptr);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, path);
    EXPECT_TRUE(read_file(path_from_utf8(path)) == kPhoto) << path;
  }
  // Into a Downloads folder under a Chinese name.
  downloads_.downloads = dir_ / u8"下载";
  auto r = download_image_to_downloads(downloads_, url("/photo"), "海报", nullptr);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, path_text(dir_ / u8"下载" / u8"海报.png"));
  EXPECT_TRUE(read_file(path_from_utf8(*r)) == kPhoto);
}

TEST_F(Transfers, WindowsReservedTargetsAreRefusedBeforeTheRequest) {
  for (const char* name : {"CON", "nul.png", "Com1.jpg", "poster.", "海报.png."}) {
    auto channel = std::make_shared<qel::test::RecordingChannel>();
    auto r = download_image_to_path(url("/photo"), path_text(dir_ / path_from_utf8(name)), channel);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "创建图片文件失败: " + errno_text(EINVAL)) << name;
    EXPECT_TRUE(channel->messages().empty()) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The narrow environment is in the ANSI code page, which has no Chinese on most machines: the
// profile folder is set wide, as Windows keeps it.
TEST(DownloadsDirWindows, AChineseProfileFolder) {
  qel::test::TempDir tmp;
  const fs::path profile = tmp / u8"张三";
  const wchar_t* old = ::_wgetenv(L"USERPROFILE");
  const std::wstring saved = old ? old : L"";
  ::_wputenv_s(L"USERPROFILE", profile.c_str());
  auto r = downloads_dir(shell::FixedPaths{});
  ::_wputenv_s(L"USERPROFILE", saved.c_str());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(path_text(*r), path_text(profile / "Downloads"));
}
