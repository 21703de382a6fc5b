/*
 * Checks write_bytes_to_path through its result and what it leaves on disk. A success holds the
 * path as text, without the surrounding whitespace, and a failure holds a message. Each test sets
 * up its own TempDir.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "downloads/write_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using qel::downloads::write_bytes_to_path;
using qel::test::TempDir;

TEST(WriteBytes, TrimsThePathCreatesParentsAndReplaces) {
  TempDir tmp;
  auto target = tmp / "a" / "b" / "poster.jpg";
  auto first = write_bytes_to_path(" \t" + target.string() + "\n", std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, target.string());
  // One byte over three: appending would leave 1, 2, 3, 9 and writing without truncation 9, 2, 3.
  auto second = write_bytes_to_path(target.string(), std::vector<std::uint8_t>{9});
  ASSERT_TRUE(second);
  EXPECT_EQ(qel::read_file(target), std::string("\x09"));
}

TEST(WriteBytes, EmptyListWritesAnEmptyFile) {
  TempDir tmp;
  auto target = tmp / "empty.bin";
  ASSERT_TRUE(write_bytes_to_path(target.string(), {}));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(WriteBytes, FailuresCarryTheirText) {
  TempDir tmp;
  // A regular file used as a parent makes directory creation fail, while the existing directory
  // below makes the write itself fail.
  std::ofstream(tmp / "file") << "x";
  fs::create_directories(tmp / "dir");
  struct Case {
    std::string path;
    std::string prefix;
  } cases[] = {
      {"", "保存路径不能为空"},
      {" \t ", "保存路径不能为空"},
      {(tmp / "file" / "below.bin").string(), "创建保存目录失败: "},
      {(tmp / "dir").string(), "保存文件失败: "},
  };
  for (const auto& c : cases) {
    auto r = write_bytes_to_path(c.path, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
    // Only prefixes ending in a space are followed by system text; the empty-path message has
    // none.
    if (c.prefix.back() == ' ') {
      EXPECT_GT(r.error().size(), c.prefix.size()) << "system text missing";
    }
  }
}

TEST(WriteBytes, APathHoldingANulIsRefusedAndNothingIsWritten) {
  using namespace std::string_literals;
  TempDir tmp;
  // The s suffix keeps the NUL in the string. A path cut there would create "victim" or, from the
  // parent, "d".
  for (const std::string& path : {(tmp / "victim").string() + "\0.txt"s, (tmp / "d").string() + "\0x/f"s}) {
    auto r = write_bytes_to_path(path, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "保存文件失败: " + qel::errno_text(EINVAL));
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(WriteBytes, RelativePathWithoutParent) {
  TempDir tmp;
  auto cwd = fs::current_path();
  fs::current_path(tmp.path());
  auto r = write_bytes_to_path("plain.bin", std::vector<std::uint8_t>{7});
  // Restored before the assertions, since a failing ASSERT_TRUE returns at once and would leave
  // later tests in the temporary directory.
  fs::current_path(cwd);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "plain.bin");
  EXPECT_TRUE(fs::is_regular_file(tmp / "plain.bin"));
}
