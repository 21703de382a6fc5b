/*
 * Starts real /bin/sh children and small scripts through ChildProcess and run_with_limit, and
 * judges them by exit code, captured pipes, log files and error text. A typical test fills a
 * ProcessSpec, starts it, reads any pipes to the end and then collects the exit code. A start that
 * fails must come back as an error with the system's text, not as a child that exits. Some tests
 * change PATH or the current directory of the whole test process, so they must not share it with
 * tests in other threads.
 */
#include "common/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace qel {
namespace {

using test::read_text;
using test::TempDir;
using test::write_script;

// Arguments appended after the script become $0, $1 and so on inside it, since that is how sh -c
// assigns its operands.
ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

// Takes over fd and closes it. End of file comes only when every copy of the write end is closed.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

TEST(ProcessTest, ArgumentsDirectoryAndEnvironmentReachTheChild) {
  TempDir dir;
  auto spec = shell("printf '%s|%s|%s|%s' \"$1\" \"$2\" \"$(pwd)\" \"$QEL_TEST_VALUE\"");
  spec.args.insert(spec.args.end(), {"sh", "two words", "ü"});
  spec.cwd = dir.path();
  spec.env = {{"QEL_TEST_VALUE", "a=b c"}};
  spec.out = {StdioKind::File, dir / "out.log"};
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->pid(), 0);
  EXPECT_EQ(child->wait().value(), 0);
  // The expected directory goes through canonical() because a temporary path may contain a
  // symbolic link, while the child reports the resolved one.
  EXPECT_EQ(read_text(dir / "out.log"), "two words|ü|" + std::filesystem::canonical(dir.path()).string() + "|a=b c");
}

TEST(ProcessTest, PipesCarryEachStreamSeparately) {
  auto spec = shell("echo out; echo err >&2");
  spec.out.kind = StdioKind::Pipe;
  spec.err.kind = StdioKind::Pipe;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  int out = child->take_stdout(), err = child->take_stderr();
  ASSERT_GE(out, 0);
  EXPECT_EQ(child->take_stdout(), -1);  // taken once
  // Draining stdout before stderr works because the error line is tiny; a child that filled the
  // stderr pipe would block and never close stdout.
  EXPECT_EQ(read_all(out), "out\n");
  EXPECT_EQ(read_all(err), "err\n");
  EXPECT_EQ(child->wait().value(), 0);
}

TEST(ProcessTest, ErrorJoinsOutputFileAppendingInOrder) {
  TempDir dir;
  test::write_text(dir / "service.log", "header\n");
  auto spec = shell("echo one; echo two >&2; echo three");
  spec.out = {StdioKind::File, dir / "service.log"};
  spec.err_to_out = true;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->wait().value(), 0);
  // The header survives only if the file is opened for appending, not truncated.
  EXPECT_EQ(read_text(dir / "service.log"), "header\none\ntwo\nthree\n");
}

TEST(ProcessTest, ErrorJoinsOutputPipe) {
  auto spec = shell("echo one; echo two >&2");
  spec.out.kind = StdioKind::Pipe;
  spec.err_to_out = true;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()), "one\ntwo\n");
  EXPECT_EQ(child->take_stderr(), -1);
  EXPECT_EQ(child->wait().value(), 0);
}

TEST(ProcessTest, TryWaitDoesNotBlockAndKillEndsTheChild) {
  // exec makes sleep take over the shell's pid, so the kill hits the sleeper itself and leaves no
  // orphan behind.
  auto child = ChildProcess::start(shell("exec sleep 30"));
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill());
  // Death by a signal is reported the shell's way, as 128 plus the signal number: SIGKILL is 9,
  // giving 137.
  EXPECT_EQ(child->wait().value(), 128 + 9);
  EXPECT_EQ(child->try_wait()->value(), 128 + 9);  // the code stays once reaped
  EXPECT_TRUE(child->kill());                     // killing an ended child is harmless
}

TEST(ProcessTest, ExitCodeOfAnEndedChildViaTryWait) {
  auto child = ChildProcess::start(shell("exit 3"));
  ASSERT_TRUE(child);
  std::optional<int> code;
  while (!code) code = child->try_wait().value();
  EXPECT_EQ(*code, 3);
}

TEST(ProcessTest, ProgramsThatCannotStartReportTheSystemText) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin" / "qel-fake-tool");  // a directory, not a program
  test::write_text(dir / "not-executable", "#!/bin/sh\n");
  test::ScopedEnv path("PATH", (dir / "bin").c_str());
  // Bare names go through the search, where a directory called qel-fake-tool does not count, so
  // the result is not found. Names with a slash are tried as they are, so a directory or a file
  // without execute permission gives a permission error.
  struct Case {
    std::string program;
    std::string text;
  } cases[] = {
      {"qel-no-such-program", "No such file or directory"},
      {"qel-fake-tool", "No such file or directory"},
      {"", "No such file or directory"},
      {(dir / "missing").string(), "No such file or directory"},
      {(dir / "not-executable").string(), "Permission denied"},
      {dir.path().string(), "Permission denied"},
  };
  for (const auto& c : cases) {
    ProcessSpec spec;
    spec.program = c.program;
    auto child = ChildProcess::start(spec);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.text) << c.program;
  }
}

TEST(ProcessTest, BareNamesAreFoundOnTheChildsSearchPath) {
  TempDir dir;
  write_script(dir / "bin" / "qel-fake-tool", "exit 7");
  ProcessSpec spec;
  spec.program = "qel-fake-tool";
  spec.env = {{"PATH", "/nonexistent:" + (dir / "bin").string()}};
  EXPECT_EQ(run_with_limit(spec, std::chrono::seconds(10)).value(), 7);
}

TEST(ProcessTest, RelativeProgramIsTakenFromTheHostsDirectory) {
  TempDir dir;
  write_script(dir / "bin" / "tool", "exit 5");
  std::filesystem::create_directories(dir / "elsewhere");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ProcessSpec spec;
  spec.program = "bin/tool";
  spec.cwd = dir / "elsewhere";
  auto code = run_with_limit(spec, std::chrono::seconds(10));
  // Restored before the assertion, which returns from the test on failure and would leave later
  // tests in the temporary directory.
  std::filesystem::current_path(old);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 5);
}

TEST(ProcessTest, MissingWorkingDirectoryFailsTheStart) {
  auto spec = shell("true");
  spec.cwd = "/nonexistent/qel";
  auto child = ChildProcess::start(spec);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(ProcessTest, RunWithLimitKillsAHangingChild) {
  auto code = run_with_limit(shell("exec sleep 30"), std::chrono::milliseconds(200));
  ASSERT_FALSE(code);
  EXPECT_EQ(run_with_limit(shell("exit 0"), std::chrono::seconds(10)).value(), 0);
}

TEST(ProcessTest, MovedHandleKeepsTheChild) {
  auto child = ChildProcess::start(shell("exit 4"));
  ASSERT_TRUE(child);
  std::optional<ChildProcess> slot;
  slot = std::move(*child);
  ChildProcess other = std::move(*slot);
  EXPECT_EQ(other.wait().value(), 4);
}

}  // namespace
}  // namespace qel
