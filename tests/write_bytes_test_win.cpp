// The rows only Windows has: Chinese and drive-letter paths, and names Windows does not make files of.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/files.h"
#include "downloads/write_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using qel::path_from_utf8;
using qel::path_text;
using qel::downloads::write_bytes_to_path;

TEST(WriteBytesWindows, ChineseAndDriveLetterPaths) {
  qel::test::TempDir tmp;
  const std::string root = path_text(tmp.path());
  ASSERT_EQ(root.substr(1, 2), ":\\") << root;
  for (const std::string& path : {path_text(tmp / u8"图片" / u8"海报.png"), root + "\\a\\b\\back.png",
                                  root + "/fwd/slash.png"}) {
    auto r = write_bytes_to_path(path, std::vector<std::uint8_t>{0xE4, 0xB8});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, path);
    EXPECT_EQ(qel::read_file(path_from_utf8(path)), std::string("\xE4\xB8"));
  }
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / u8"图片" / u8"海报.png"));
}

TEST(WriteBytesWindows, DeviceNamesAndTrailingDotsAreRefused) {
  qel::test::TempDir tmp;
  for (const char* name : {"CON", "nul.txt", "Aux.png", "com1.jpg", "LPT9", "poster.", "海报.png."}) {
    auto r = write_bytes_to_path(path_text(tmp / path_from_utf8(name)), std::vector<std::uint8_t>{1});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "保存文件失败: " + qel::errno_text(EINVAL)) << name;
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // Only the name itself counts: a device name inside a longer one is a plain file.
  ASSERT_TRUE(write_bytes_to_path(path_text(tmp / "console.png"), std::vector<std::uint8_t>{1}));
}
