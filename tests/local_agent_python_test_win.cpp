// Interpreter lookup and the packaged runtime on Windows: the candidates in Windows order under a
// Chinese user folder, fake_python.exe (built beside this test) as the interpreters, the system's
// tar.exe for the archive.
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/process.h"
#include "local_agent/layout.h"
#include "local_agent/python_places.h"
#include "local_agent/python_runtime.h"
#include "local_agent/runtime_log.h"
#include "support/fake_python.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;
using test::fake_python;

// PATH names a folder that the fixture does not create, so an interpreter installed on the machine
// is not picked up through it. root_ is not created either; a test that runs the check has to see
// to that.
class WindowsPythonTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  fs::path data_ = tmp_ / path_from_utf8("Users\\张三\\AppData\\Roaming\\com.dorvanta.qel-desktop\\live-agent");
  fs::path root_ = tmp_ / path_from_utf8("Users\\张三\\项目\\ai-live-client");
  ScopedEnv python_{"QEL_PYTHON", nullptr};
  ScopedEnv source_{kSourceDirVar, nullptr};
  ScopedEnv path_{"PATH", tmp_ / "empty-bin"};
};

// Here Scripts comes before bin and the bare names carry ".exe". With everything set the 13
// entries are the variable at 0, the data venv at 1 to 3, the packaged file at 4, the source
// directory at 5 and 6, the project venv at 7 to 9 and the bare names at 10 to 12.
TEST_F(WindowsPythonTest, CandidatesInWindowsOrderUnderAChineseUserFolder) {
  const std::string d = path_text(data_), r = path_text(root_);
  EXPECT_EQ(python_candidates(data_, root_),
            (std::vector<std::string>{d + "\\venv\\Scripts\\python.exe", d + "\\venv\\bin\\python3", d + "\\venv\\bin\\python",
                                      r + "\\.venv\\Scripts\\python.exe", r + "\\.venv\\bin\\python3", r + "\\.venv\\bin\\python",
                                      "python3.11.exe", "python3.exe", "python.exe"}));
  write_text(data_ / "python-runtime\\python\\python.exe", "");
  ScopedEnv python("QEL_PYTHON", "D:\\工具\\python.exe");
  ScopedEnv source(kSourceDirVar, "D:\\src\\native");
  auto all = python_candidates(data_, root_);
  // Stops the test if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[0], "D:\\工具\\python.exe");
  EXPECT_EQ(all[4], d + "\\python-runtime\\python\\python.exe");
  EXPECT_EQ(all[5], "D:\\src\\native\\resources\\python-runtime\\venv\\bin\\python3");
  EXPECT_EQ(all[7], r + "\\.venv\\Scripts\\python.exe");
}

// Both python.exe places come ahead of the ones under bin, unlike the order used on other systems.
TEST_F(WindowsPythonTest, PackagedPlacesInWindowsOrder) {
  const char* places[] = {"venv\\Scripts\\python.exe", "python\\python.exe", "venv\\bin\\python3", "venv\\bin\\python",
                          "python\\bin\\python3"};
  EXPECT_EQ(find_packaged_python(data_), std::nullopt);
  for (int i = 4; i >= 0; --i) {  // each place added beats the ones after it
    write_text(data_ / "python-runtime" / places[i], "");
    EXPECT_EQ(find_packaged_python(data_), data_ / "python-runtime" / places[i]);
  }
}

// The first fake is refused by the check and the second runs into the time limit, which leaves the
// one in the project. Once that is removed, the two bad ones are still there and must still not be
// chosen.
TEST_F(WindowsPythonTest, TheFirstInterpreterThatPassesTheCheck) {
  fake_python(data_ / "venv\\Scripts\\python.exe", "lacks-module");
  fake_python(data_ / "venv\\bin\\python3", "hangs");
  const fs::path chosen = fake_python(root_ / ".venv\\Scripts\\python.exe");
  set_probe_limits_for_tests({std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)});
  EXPECT_EQ(resolve_python(data_, root_), path_text(chosen));
  fs::remove(chosen);
  EXPECT_EQ(resolve_python(data_, root_), std::nullopt);
  // This fixture has no destructor that resets the limits, so the test does it itself.
  set_probe_limits_for_tests({});
}

// python3.11.exe is nowhere on the path, and python3.exe is found in the first folder but refused.
// The search then reaches python.exe in the second folder and returns its bare name.
TEST_F(WindowsPythonTest, ABareNameIsFoundOnThePathWithItsExe) {
  fake_python(tmp_ / path_from_utf8("程序\\python3.exe"), "no-version");
  fake_python(tmp_ / path_from_utf8("程序2\\python.exe"));
  fs::create_directories(root_);  // the check runs there
  const std::string both = path_text(tmp_ / path_from_utf8("程序")) + ";" + path_text(tmp_ / path_from_utf8("程序2"));
  ScopedEnv path("PATH", both.c_str());
  EXPECT_EQ(resolve_python(data_, root_), "python.exe");
}

// A SystemRoot that is set is used as given, without a look at the disk. When it is unset the path
// must still lead to a real file, and the folder's case depends on the system, so both spellings
// pass.
TEST_F(WindowsPythonTest, TheSystemTarByItsFullPath) {
  {
    ScopedEnv root("SystemRoot", "D:\\Windows");
    EXPECT_EQ(tar_program(), "D:\\Windows\\System32\\tar.exe");
  }
  ScopedEnv unset("SystemRoot", nullptr);
  EXPECT_TRUE(tar_program().ends_with("\\system32\\tar.exe") || tar_program().ends_with("\\System32\\tar.exe"))
      << tar_program();
  EXPECT_TRUE(fs::is_regular_file(path_from_utf8(tar_program()))) << tar_program();
}

// The archive made by the same tar, of the files under a Chinese folder. Only ASCII reaches its
// command line: the mingw bsdtar, like Windows' own tar.exe, reads it in the ANSI code page.
fs::path make_archive(const fs::path& dir, const std::vector<std::string>& files) {
  const fs::path content = dir / path_from_utf8("内容"), archive = dir / path_from_utf8("运行时.tar.gz");
  ProcessSpec spec;
  spec.program = tar_program();
  // "-" sends the archive to standard output, which goes to the file set in spec.out, and cwd
  // takes the place of "-C". That keeps both Chinese paths off the command line.
  spec.args = {"-czf", "-"};
  spec.cwd = content;
  spec.out = {StdioKind::File, archive};
  // The writes also create the folders, so they must come before the run, which needs content as
  // its working directory and the parent for the archive.
  for (const auto& f : files) {
    write_text(content / path_from_utf8(f), "x");
    spec.args.push_back(f);
  }
  auto code = run_with_limit(spec, std::chrono::seconds(30));
  // A run that yields no exit code counts as a failure, just like a code other than 0.
  EXPECT_TRUE(code && *code == 0);
  return archive;
}

TEST_F(WindowsPythonTest, UnpacksThePackagedRuntimeUnderAChineseUserFolder) {
  const fs::path archive = make_archive(tmp_ / path_from_utf8("安装"), {"python/python.exe", "READY"});
  auto st = prepare_packaged_runtime(data_, archive);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(find_packaged_python(data_), data_ / "python-runtime\\python\\python.exe");
  EXPECT_NE(test::read_text(data_ / kRuntimeLogName).find("[INFO] 内置 Python runtime 解压完成"), std::string::npos);

  const fs::path no_python = make_archive(tmp_ / "other", {"bin/python3", "READY"});
  // A second data folder, so that the runtime unpacked above cannot satisfy this call.
  const fs::path other_data = tmp_ / path_from_utf8("数据");
  st = prepare_packaged_runtime(other_data, no_python);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Python runtime 解压后未找到 python 可执行文件");
  EXPECT_FALSE(fs::exists(other_data / "python-runtime"));
}

}  // namespace
}  // namespace qel::local_agent
