// Rows only Windows has: drive letters and backslashes, a Chinese user name, the known folders.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/os_paths.h"
#include "local_agent/layout.h"
#include "local_agent/runtime_log.h"
#include "shell/shell.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The two guards nest on the same variable. With it cleared, the application's folders are
// appended to the roaming path; with it set, its text comes back unchanged, Chinese characters and
// backslashes included.
TEST(WindowsDataDirTest, ChineseUserFolderWithDriveLetterAndBackslashes) {
  shell::FixedPaths paths;
  paths.roaming = path_from_utf8("C:\\Users\\张三\\AppData\\Roaming");
  ScopedEnv unset(kDataDirVar, nullptr);
  EXPECT_EQ(path_text(resolve_data_dir(paths)), "C:\\Users\\张三\\AppData\\Roaming\\com.dorvanta.qel-desktop\\live-agent");
  ScopedEnv env(kDataDirVar, "D:\\数据\\口播");
  EXPECT_EQ(path_text(resolve_data_dir(paths)), "D:\\数据\\口播");
}

TEST(WindowsDataDirTest, TheLogLandsUnderAChineseUserName) {
  TempDir tmp;
  shell::FixedPaths paths;
  paths.roaming = tmp / path_from_utf8("Users\\张三\\AppData\\Roaming");
  ScopedEnv unset(kDataDirVar, nullptr);
  const fs::path data = resolve_data_dir(paths);
  // The test does not create the folder first, so the file can be found below only if these calls
  // made the whole path.
  append_runtime_log(data, "INFO", "启动");
  // Looked up by its wide name: a name garbled through the ANSI code page would not be found.
  const std::wstring expected =
      (tmp.path() / L"Users" / L"\u5f20\u4e09" / L"AppData\\Roaming\\com.dorvanta.qel-desktop\\live-agent" /
       L"live-agent.runtime.log")
          .wstring();
  // The escapes spell the same two characters as the user name above, independently of how the
  // compiler reads the source's encoding.
  EXPECT_NE(::GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
  auto lines = tail_lines(data / kRuntimeLogName, 5);
  // Five lines are asked for and the file has one, so a short file yields just what it holds. The
  // level and text are compared at the end because other text may come before them.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[INFO] 启动"));
}

TEST(WindowsDataDirTest, ProjectFromAVariableNamingAChineseFolder) {
  TempDir tmp;
  const fs::path dev = tmp / path_from_utf8("项目\\ai-live-client");
  test::write_text(dev / "main.py", "");
  ScopedEnv env(kLiveAgentDirVar, dev);
  shell::FixedPaths paths;
  auto root = resolve_live_agent_root(paths);
  EXPECT_FALSE(root.bundled);
  // A folder named by the variable comes back in canonical form, so the expected path is made
  // canonical too.
  EXPECT_EQ(root.path, fs::canonical(dev));
  // The leading backslash anchors the match at the start of a path component, so the Chinese
  // folder name must have survived whole.
  EXPECT_NE(path_text(root.path).find("\\项目\\ai-live-client"), std::string::npos);
}

TEST(WindowsPathsTest, KnownFoldersAndTheExecutablesFolder) {
  auto paths = shell::create_path_resolver();
  // The roaming folder is the one %APPDATA% names.
  ASSERT_TRUE(paths->roaming_data_dir());
  auto appdata = env_text("APPDATA");
  ASSERT_TRUE(appdata);
  // Compares which directory the two paths reach and not their spelling, so a difference in case
  // or form does not matter. Both must exist, or fs::equivalent throws.
  EXPECT_TRUE(fs::equivalent(*paths->roaming_data_dir(), path_from_utf8(*appdata)));
  EXPECT_TRUE(paths->download_dir());
  EXPECT_TRUE(paths->save_dir(shell::SaveKind::image));

  {
    // Without the variable the resources are expected beside the executable; once it is set below,
    // its value is returned as given, although the test creates no such folder.
    ScopedEnv unset("QEL_RESOURCE_DIR", nullptr);
    EXPECT_EQ(paths->resource_dir(), running_executable().parent_path());
  }
  ScopedEnv moved("QEL_RESOURCE_DIR", "C:\\资源");
  EXPECT_EQ(path_text(*paths->resource_dir()), "C:\\资源");
}

}  // namespace
}  // namespace qel::local_agent
