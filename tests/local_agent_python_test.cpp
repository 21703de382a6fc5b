/*
 * Checks how a Python interpreter is chosen and how the packaged runtime is found and unpacked.
 * The lookup tests put small shell scripts where interpreters would be, then compare both the
 * chosen candidate and the log of probes the scripts leave behind. The unpacking tests build real
 * archives with tar and look at the returned error, the runtime directory and the runtime log.
 * Environment variables and probe limits belong to the whole process, so they have to be in place
 * before a lookup and must not leak into the next test.
 */
#include "local_agent/python_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/app_identity.h"
#include "local_agent/layout.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_script;
using test::write_text;

// Fake interpreters: each writes "<name> <first argument>" to the probe log.
enum class Fake { Passes, LacksModule, FailsVersion, Hangs };

// Data and project trees, and a search path that holds only the fakes placed in bin/.
class PythonTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the environment is already set. The check uses
  // the project directory as its working directory, so root_ must exist even in tests that put
  // nothing in it.
  PythonTest() {
    set_probe_limits_for_tests({2s, 2s});
    fs::create_directories(root_);
  }
  // Without this the short limits would stay in force for later tests in the same process.
  ~PythonTest() override { set_probe_limits_for_tests({}); }

  fs::path fake(const fs::path& file, Fake kind) {
    std::string body = "echo \"${0##*/} $1\" >> '" + (tmp_ / "probes.log").string() + "'\n";
    switch (kind) {
      case Fake::Passes: body += "exit 0"; break;
      // Succeeds for "--version" and fails for anything else, which is how a real interpreter
      // without the module behaves.
      case Fake::LacksModule: body += "[ \"$1\" = --version ] && exit 0\necho 'No module named torch' >&2\nexit 1"; break;
      case Fake::FailsVersion: body += "[ \"$1\" = --version ] && exit 1\nexit 0"; break;
      // With exec the sleep takes over the shell's process, so killing that process ends the sleep
      // too. The full path is needed because PATH holds just the folder of fakes.
      case Fake::Hangs: body += "exec /bin/sleep 30"; break;
    }
    write_script(file, body);
    return file;
  }
  std::string probes() { return read_text(tmp_ / "probes.log"); }

  // Members are built in the order they are declared: tmp_ has to come before the paths made from
  // it, and bin_ before path_.
  TempDir tmp_;
  fs::path data_ = tmp_ / "data", root_ = tmp_ / "root", bin_ = tmp_ / "bin";
  // nullptr rather than "", because a variable that is set but empty still counts as a candidate.
  ScopedEnv python_{"QEL_PYTHON", nullptr};
  ScopedEnv source_{kSourceDirVar, nullptr};
  ScopedEnv path_{"PATH", bin_};
};

// The venv paths are listed whether or not they exist, while the packaged interpreter appears once
// its file is there. The first list has 9 entries; the variable, the packaged file and the two
// source directory paths bring the second to 13.
TEST_F(PythonTest, CandidateOrder) {
  EXPECT_EQ(python_candidates(data_, root_),
            (std::vector<std::string>{data_ / "venv/bin/python3", data_ / "venv/bin/python",
                                      data_ / "venv/Scripts/python.exe", root_ / ".venv/bin/python3",
                                      root_ / ".venv/bin/python", root_ / ".venv/Scripts/python.exe", "python3.11",
                                      "python3", "python"}));
  write_text(data_ / "python-runtime/python/bin/python3", "");
  ScopedEnv python("QEL_PYTHON", "");  // taken as given, even empty
  ScopedEnv source(kSourceDirVar, "/src/native");
  EXPECT_EQ(python_candidates(data_, root_),
            (std::vector<std::string>{"", data_ / "venv/bin/python3", data_ / "venv/bin/python",
                                      data_ / "venv/Scripts/python.exe", data_ / "python-runtime/python/bin/python3",
                                      "/src/native/resources/python-runtime/venv/bin/python3",
                                      "/src/native/resources/python-runtime/venv/bin/python",
                                      root_ / ".venv/bin/python3", root_ / ".venv/bin/python",
                                      root_ / ".venv/Scripts/python.exe", "python3.11", "python3", "python"}));
}

// The other two fakes would pass as well, so a single log line shows that the search stopped at
// the first success.
TEST_F(PythonTest, WorkingVariableIsTheOnlyProbe) {
  fs::path chosen = fake(tmp_ / "custom/python", Fake::Passes);
  fake(data_ / "venv/bin/python3", Fake::Passes);
  fake(bin_ / "python3", Fake::Passes);
  ScopedEnv python("QEL_PYTHON", chosen);
  EXPECT_EQ(resolve_python(data_, root_), chosen.string());
  EXPECT_EQ(probes(), "python -c\n");  // an existing file skips "--version"
}

// Both fakes pass, so the order of the candidates alone decides the result.
TEST_F(PythonTest, DataVenvScriptsComesBeforeTheUnpackedRuntime) {
  fake(data_ / "venv/Scripts/python.exe", Fake::Passes);
  fake(data_ / "python-runtime/venv/bin/python3", Fake::Passes);
  EXPECT_EQ(resolve_python(data_, root_), (data_ / "venv/Scripts/python.exe").string());
}

// The first log line comes from the venv file, which goes straight to the check. The bare names
// are asked for "--version" first, and the last two lines belong to the python3 in bin/. A bare
// name is returned as it stands, not as a full path.
TEST_F(PythonTest, RejectedCandidatesFallThroughToTheNext) {
  fake(data_ / "venv/bin/python3", Fake::LacksModule);
  fake(bin_ / "python3.11", Fake::LacksModule);
  fake(bin_ / "python3", Fake::Passes);
  EXPECT_EQ(resolve_python(data_, root_), "python3");
  EXPECT_EQ(probes(), "python3 -c\npython3.11 --version\npython3.11 -c\npython3 --version\npython3 -c\n");
}

// This python3.11 would pass the check itself, so the missing "-c" line shows that a failed
// "--version" ends its turn.
TEST_F(PythonTest, BareNameFailingVersionIsNotChecked) {
  fake(bin_ / "python3.11", Fake::FailsVersion);
  fake(bin_ / "python", Fake::Passes);
  EXPECT_EQ(resolve_python(data_, root_), "python");
  EXPECT_EQ(probes(), "python3.11 --version\npython --version\npython -c\n");
}

TEST_F(PythonTest, HangingProbesAreKilledAndSkipped) {
  // Two probes run into the limit here, so 300 ms each keeps the test short. A fake left alone
  // would end after 30 s with exit code 0 and be taken as working.
  set_probe_limits_for_tests({300ms, 300ms});
  fake(root_ / ".venv/bin/python3", Fake::Hangs);  // the check hangs
  fake(bin_ / "python3.11", Fake::Hangs);          // "--version" hangs
  fake(bin_ / "python3", Fake::Passes);
  EXPECT_EQ(resolve_python(data_, root_), "python3");
}

TEST_F(PythonTest, NothingAccepted) {
  fake(bin_ / "python", Fake::LacksModule);
  fs::create_directories(data_ / "venv/bin/python3");  // a directory is no interpreter
  EXPECT_EQ(resolve_python(data_, root_), std::nullopt);
}

// The real interpreter against the check script; the project directory is the working
// directory, so modules placed there shadow or supply the installed ones.
TEST_F(PythonTest, CheckScriptDecidesByFlaskRequestsAndTorch) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  // Debian's python3-torch (which the reference live-agent uses) makes torch findable without a project copy.
  const bool system_torch =
      std::system("/usr/bin/python3 -c \"import importlib.util,sys; sys.exit(importlib.util.find_spec('torch') is None)\"") == 0;
  // The first row's torch raises when imported, so being accepted proves the check merely looks
  // for it. Accepted rows also need flask and requests to be importable by /usr/bin/python3.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    bool accepted;
  } cases[] = {
      {"torch findable", {{"torch/__init__.py", "raise SystemExit('torch must not be imported')"}}, true},
      {"no torch", {}, system_torch},
      {"flask broken", {{"torch/__init__.py", ""}, {"flask.py", "raise ImportError('no flask')"}}, false},
      {"requests broken", {{"torch/__init__.py", ""}, {"requests.py", "raise ImportError('x')"}}, false},
  };
  for (const auto& c : cases) {
    // A new project directory for each row keeps the modules of one row from shadowing those of
    // the next.
    TempDir project;
    for (const auto& [rel, text] : c.files) write_text(project / rel, text);
    EXPECT_EQ(accepts_interpreter("/usr/bin/python3", project.path()), c.accepted) << c.name;
  }
}

TEST(PackagedPythonTest, FirstOfTheFivePlaces) {
  const char* places[] = {"venv/bin/python3", "venv/bin/python", "venv/Scripts/python.exe", "python/bin/python3",
                          "python/python.exe"};
  TempDir data;
  EXPECT_EQ(find_packaged_python(data.path()), std::nullopt);
  fs::create_directories(data / "python-runtime/python/python.exe");  // a directory does not count
  EXPECT_EQ(find_packaged_python(data.path()), std::nullopt);
  // The directory has to go, because the first round of the loop writes a file under this very
  // name.
  fs::remove(data / "python-runtime/python/python.exe");
  for (int i = 4; i >= 0; --i) {  // each place added beats the ones after it
    write_text(data / "python-runtime" / places[i], "");
    EXPECT_EQ(find_packaged_python(data.path()), data / "python-runtime" / places[i]);
  }
}

// Walks through four states: no resource directory set, an empty one, a directory with the
// archive's name, and a regular file. The last alone counts.
TEST(RuntimePackageTest, ArchiveInTheResourceDirectory) {
  TempDir res;
  shell::FixedPaths paths;
  EXPECT_EQ(find_runtime_package(paths), std::nullopt);
  paths.resource = res.path();
  EXPECT_EQ(find_runtime_package(paths), std::nullopt);
  fs::create_directories(res / "python-runtime.tar.gz");
  EXPECT_EQ(find_runtime_package(paths), std::nullopt);
  fs::remove(res / "python-runtime.tar.gz");
  write_text(res / "python-runtime.tar.gz", "x");
  EXPECT_EQ(find_runtime_package(paths), res / "python-runtime.tar.gz");
}

// The version is part of both the file name and the URL, so a new package changes both
// expectations.
TEST(RuntimePackageTest, DescribesTheWindowsPackage) {
  auto pkg = runtime_package();
  EXPECT_EQ(pkg.file_name, "python-runtime-windows-x64-v1.1.0.tar.gz");
  EXPECT_EQ(pkg.download_url,
            std::string(kPlatformBase) + "/downloads/python/python-runtime-windows-x64-v1.1.0.tar.gz");
  EXPECT_FALSE(pkg.download_on_launch);
}

class PrepareRuntimeTest : public ::testing::Test {
 protected:
  // An archive of the given files (relative paths inside the runtime directory).
  fs::path archive(const std::vector<std::string>& files) {
    TempDir content;
    std::string list;
    for (const auto& f : files) {
      write_text(content / f, "#!/bin/sh\n");
      // Each name is quoted for the shell, giving for example " 'venv/bin/python3' 'READY'"; a
      // name must not contain a single quote itself.
      list += " '" + f + "'";
    }
    // The counter gives each archive its own name, so a test can build several without overwriting
    // one.
    fs::path out = tmp_ / ("archive" + std::to_string(++count_) + ".tar.gz");
    // "-C" makes the stored names relative to the content folder, so the files land directly under
    // the directory they are unpacked into.
    std::string cmd = "tar -czf '" + out.string() + "' -C '" + content.path().string() + "'" + list;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }
  std::string log() { return read_text(data_ / kRuntimeLogName); }
  TempDir tmp_;
  fs::path data_ = tmp_ / "data";
  fs::path runtime_ = data_ / "python-runtime";
  int count_ = 0;
};

// data_ does not exist yet, so the call has to create it along with the runtime directory.
TEST_F(PrepareRuntimeTest, UnpacksAndLogs) {
  auto st = prepare_packaged_runtime(data_, archive({"venv/bin/python3", "READY"}));
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(find_packaged_python(data_), runtime_ / "venv/bin/python3");
  EXPECT_NE(log().find("[INFO] 正在解压内置 Python runtime，首次启动会耗时较长…\n"), std::string::npos);
  EXPECT_NE(log().find("[INFO] 内置 Python runtime 解压完成\n"), std::string::npos);
}

// The archive does not exist, so an attempt to unpack it would fail, and the absent log shows that
// the call returned before its first message.
TEST_F(PrepareRuntimeTest, ReadyWithInterpreterSkipsTheArchive) {
  write_text(runtime_ / "READY", "");
  write_text(runtime_ / "python/bin/python3", "");
  EXPECT_TRUE(prepare_packaged_runtime(data_, tmp_ / "no-such-archive.tar.gz"));
  EXPECT_FALSE(fs::exists(data_ / kRuntimeLogName));
}

// READY is still there after the interpreter is removed, so the marker alone must not count as an
// unpacked runtime.
TEST_F(PrepareRuntimeTest, ReadyButInterpreterDeletedUnpacksAgain) {
  fs::path a = archive({"venv/bin/python3", "READY"});
  ASSERT_TRUE(prepare_packaged_runtime(data_, a));
  fs::remove(runtime_ / "venv/bin/python3");
  ASSERT_TRUE(prepare_packaged_runtime(data_, a));
  EXPECT_TRUE(fs::is_regular_file(runtime_ / "venv/bin/python3"));
}

// The first archive unpacks well but has its interpreter in bin/, which is none of the accepted
// places, and its READY does not make up for that. In the other two rows the unpacking itself
// fails. The rows share data_, so each must leave it without a runtime directory for the next.
TEST_F(PrepareRuntimeTest, FailuresRemoveTheRuntimeDirectory) {
  write_text(tmp_ / "corrupt.tar.gz", "not a gzip stream");
  struct Case {
    fs::path archive;
    const char* text;
  } cases[] = {
      {archive({"bin/python3", "READY"}), "Python runtime 解压后未找到 python 可执行文件"},
      {tmp_ / "corrupt.tar.gz", "解压 Python runtime 失败，请重新安装客户端"},
      {tmp_ / "missing.tar.gz", "解压 Python runtime 失败，请重新安装客户端"},
  };
  for (const auto& c : cases) {
    auto st = prepare_packaged_runtime(data_, c.archive);
    ASSERT_FALSE(st) << c.archive;
    EXPECT_EQ(st.error(), c.text);
    EXPECT_FALSE(fs::exists(runtime_)) << c.archive;
  }
}

TEST_F(PrepareRuntimeTest, SystemErrorsEndWithTheSystemText) {
  // Built before PATH changes, because archive() itself finds tar through the search path.
  fs::path a = archive({"venv/bin/python3"});
  {
    ScopedEnv path("PATH", tmp_ / "empty");  // no tar to be found
    auto st = prepare_packaged_runtime(data_, a);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "解压 Python runtime 失败: No such file or directory");
  }
  write_text(tmp_ / "file", "");
  auto st = prepare_packaged_runtime(tmp_ / "file", a);  // the data directory is a file
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "创建 Python runtime 目录失败: Not a directory");
}

}  // namespace
}  // namespace qel::local_agent
