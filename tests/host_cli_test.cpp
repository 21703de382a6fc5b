/*
 * Runs the built program through a shell and compares its exit code and standard output with a
 * table of cases. Code 0 means success, 1 that the command itself reported an error, and 2 that
 * the command line, command name or arguments were refused. The files on disk are checked once all
 * cases have run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_run.h"

namespace fs = std::filesystem;

namespace {

// The shell parses args, so callers put JSON in single quotes, which also keep backslash escapes
// intact. Standard error is dropped and not compared.
qel::test::ShellRun qelai(const std::string& args) {
  return qel::test::shell_run(std::string(QEL_QELAI_PATH) + " " + args + " 2>/dev/null");
}

}  // namespace

TEST(HeadlessRunner, OutputAndExitCodes) {
  auto dir = fs::temp_directory_path() / ("qel-cli-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Neither dir nor a exists yet, so the first case also needs the parent folders created.
  auto target = (dir / "a" / "b.bin").string();
  struct Case {
    std::string args;
    int code;
    std::string out;
  } cases[] = {
      {"--invoke write_bytes_to_path '{\"path\":\"" + target + "\",\"bytes\":[0,255]}'", 0, "ok \"" + target + "\"\n"},
      {"--invoke write_bytes_to_path '{\"path\":\" \",\"bytes\":[]}'", 1, "error \"保存路径不能为空\"\n"},
      {"--invoke no_such_command", 2, "error \"command no_such_command not found\"\n"},
      {"--invoke write_bytes_to_path '[1]'", 2, "error \"arguments must be one JSON object\"\n"},
      {"--invoke write_bytes_to_path '{bad'", 2, "error \"arguments must be one JSON object\"\n"},
      {"--invoke write_bytes_to_path '{\"path\":\"s-\\ud83d.bin\",\"bytes\":[1]}'", 2,
       "error \"invalid args for command `write_bytes_to_path`: expected valid Unicode text\"\n"},
      {"--invoke download_image_to_downloads '{\"url\":\"http://127.0.0.1:9/a\",\"filename\":\"你好\xff\"}'", 2,
       "error \"invalid args for command `download_image_to_downloads`: expected valid Unicode text\"\n"},
      {"--invoke write_bytes_to_path '{\"path\":\"" + (dir / "victim").string() + "\\u0000.txt\",\"bytes\":[1]}'", 1,
       "error \"保存文件失败: Invalid argument\"\n"},
      {"--invoke fetch_image_as_data_url '{\"url\":\"http://127.0.0.1:9/a\\u0000b\"}'", 1,
       "error \"下载图片失败: URL using bad/illegal format or missing URL\"\n"},
      {"--invoke write_bytes_to_path '{\"path\":\"x\"}'", 2,
       "error \"missing required key `bytes` for command `write_bytes_to_path`\"\n"},
      {"--invoke", 2, ""},
      {"--bogus", 2, ""},
      {"--version", 0, "1.1.0\n"},
  };
  for (const auto& c : cases) {
    auto r = qelai(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // With an error code, a missing file fails the check instead of throwing, and the cleanup still
  // runs.
  std::error_code ec;
  EXPECT_EQ(fs::file_size(target, ec), 2u);
  // That case's path is victim, a zero character, then .txt. Cut at the zero, it would create this
  // file.
  EXPECT_FALSE(fs::exists(dir / "victim"));
  fs::remove_all(dir);
}
