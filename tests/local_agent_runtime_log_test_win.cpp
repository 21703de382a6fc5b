// Rows only Windows has: the log shared with a child that holds it open for appending.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/files.h"
#include "local_agent/layout.h"
#include "local_agent/runtime_log.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

TEST(WindowsRuntimeLogTest, AppendsAndTailsWhileAChildHoldsTheLogOpen) {
  test::TempDir tmp;
  const auto data = tmp / path_from_utf8("用户\\数据");
  append_runtime_log(data, "INFO", "first");
  // As a child's standard output is opened: appending, sharing read and write.
  HANDLE held = ::CreateFileW((data / kRuntimeLogName).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD written;
  ASSERT_TRUE(::WriteFile(held, "child\n", 6, &written, nullptr));
  append_runtime_log(data, "ERROR", "second");
  auto lines = tail_lines(data / kRuntimeLogName, 10);
  ::CloseHandle(held);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("[INFO] first"));
  EXPECT_EQ(lines[1], "child");
  EXPECT_TRUE(lines[2].ends_with("[ERROR] second"));
}

}  // namespace
}  // namespace qel::local_agent
