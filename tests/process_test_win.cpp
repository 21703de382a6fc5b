// Child processes on Windows, against fake_child.exe built beside this test.
#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/os_paths.h"
#include "common/process.h"
#include "common/process_identity.h"
#include "common/windows_text.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;

// Built from the running executable's path, not the current directory, which one of the tests
// changes.
fs::path beside_test(const wchar_t* name) { return running_executable().parent_path() / name; }

std::string fake_child() { return path_text(beside_test(L"fake_child.exe")); }

// The first argument picks what fake_child does, such as "exit" or "sleep"; the rest are operands
// of that mode.
ProcessSpec fake(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = fake_child();
  spec.args = std::move(args);
  return spec;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (int n; (n = ::_read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::_close(fd);
  return out;
}

// Reads one byte at a time so that nothing after the newline is consumed and the next call starts
// at the next line. It leaves fd open, unlike read_all, and returns what it has if the stream ends
// early.
std::string read_line(int fd) {
  std::string line;
  for (char c; ::_read(fd, &c, 1) == 1 && c != '\n';) line += c;
  return line;
}

// Standard output of the child, with its exit code checked.
std::string output_of(ProcessSpec spec) {
  spec.out.kind = StdioKind::Pipe;
  auto child = ChildProcess::start(spec);
  EXPECT_TRUE(child) << child.error();
  // The ASSERT macros need a function returning void, so a failed start is recorded above and left
  // here by hand.
  if (!child) return {};
  // Read before waiting: a child with more output than the pipe holds cannot exit until someone
  // drains it.
  std::string out = read_all(child->take_stdout());
  EXPECT_EQ(child->wait().value(), 0);
  return out;
}

// Splits text in which each entry ends with a NUL, keeping empty entries: "a\0\0b\0" gives "a", ""
// and "b". Anything after the last NUL is dropped.
std::vector<std::string> entries(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string_view::npos; at = end + 1)
    out.emplace_back(text.substr(at, end - at));
  return out;
}

bool gone_within(int pid, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (!process_start_time(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the deadline, so a process that ended during the final sleep still counts
  // as gone.
  return !process_start_time(pid);
}

TEST(ProcessTest, ArgumentsReachTheChildExactly) {
  // Windows hands a child one command line, which the child splits itself, so each entry here
  // probes a quoting rule. For example, "dir with space\" must be quoted, and its last backslash
  // doubled, or that backslash would escape the closing quote.
  const std::vector<std::string> args = {
      "plain", "two words", "", "say \"hi\"", "trailing\\", "dir with space\\", "a\\\\b", "\\\"", "back\\\\\"quote",
      "\"", "tab\there", "中文 参数", "end\\\\",
  };
  auto spec = fake({"args"});
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  std::string out = output_of(spec);
  auto shell_at = out.find("\nshell\n");
  ASSERT_NE(shell_at, std::string::npos) << out;
  ASSERT_EQ(out.rfind("crt\n", 0), 0u) << out;
  // The output is "crt\n", the NUL-ended arguments, "\nshell\n", then the arguments again. The
  // first list therefore starts at 4, the length of "crt\n", and the second 7 characters after
  // shell_at.
  EXPECT_EQ(entries(std::string_view(out).substr(4, shell_at - 4)), args) << "as the C runtime splits it";
  EXPECT_EQ(entries(std::string_view(out).substr(shell_at + 7)), args) << "as CommandLineToArgvW splits it";
}

TEST(ProcessTest, ChineseProgramPathAndWorkingDirectory) {
  TempDir dir;
  const fs::path folder = dir / path_from_utf8("测试 目录");
  fs::create_directories(folder);
  fs::copy_file(beside_test(L"fake_child.exe"), folder / path_from_utf8("子进程.exe"));
  ProcessSpec spec;
  spec.program = path_text(folder / path_from_utf8("子进程.exe"));
  spec.args = {"args", "好"};
  spec.cwd = folder;
  // The NULs are added as single characters because a literal holding one would be cut off there
  // when turned into a string.
  EXPECT_EQ(output_of(spec), std::string("crt\n好") + '\0' + "\nshell\n好" + '\0');
}

TEST(ProcessTest, EnvironmentIsTheHostsWithAdditionsComparedWithoutCase) {
  ScopedEnv old("QEL_CASE_TEST", "old");
  auto spec = fake({"env"});
  // The first name differs from the host's variable only in case and must replace it, not stand
  // beside it. The sort names are given out of order on purpose.
  spec.env = {{"qel_case_test", "new"}, {"QEL_ADDED", "值 a=b"}, {"QEL_SORT_Z", ""}, {"qel_sort_m", ""}, {"QEL_SORT_A", ""}};
  auto env = entries(output_of(spec));
  auto upper = [](std::string s) {
    // The bytes of UTF-8 text can be negative as plain char, which toupper does not accept, hence
    // the unsigned parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
  };
  std::vector<std::string> cased;
  bool has_path = false;
  for (const auto& e : env) {
    if (upper(e).rfind("QEL_CASE_TEST=", 0) == 0) cased.push_back(e);
    if (upper(e).rfind("PATH=", 0) == 0) has_path = true;
  }
  EXPECT_EQ(cased, std::vector<std::string>{"qel_case_test=new"});
  EXPECT_NE(std::find(env.begin(), env.end(), "QEL_ADDED=值 a=b"), env.end());
  EXPECT_TRUE(has_path) << "the host's variables stay";
  // Sorted by name without case (Wine appends variables of its own after the block, so only
  // these are compared).
  std::vector<std::string> order;
  for (const auto& e : env)
    if (e.rfind("QEL_SORT_", 0) == 0 || e.rfind("qel_sort_", 0) == 0) order.push_back(e);
  // A plain byte comparison would put qel_sort_m last, since lower-case letters come after
  // upper-case ones; ignoring case puts it between A and Z.
  EXPECT_EQ(order, (std::vector<std::string>{"QEL_SORT_A=", "qel_sort_m=", "QEL_SORT_Z="}));
}

TEST(ProcessTest, PipesAreReadToTheEnd) {
  // 1048576 bytes is 1 << 20, far more than a pipe normally buffers, so the child can finish only
  // while the test is reading.
  auto spec = fake({"streams", "1048576"});
  spec.out.kind = StdioKind::Pipe;
  spec.err.kind = StdioKind::Pipe;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  int out = child->take_stdout(), err = child->take_stderr();
  ASSERT_GE(out, 0);
  EXPECT_EQ(child->take_stdout(), -1);  // taken once
  EXPECT_EQ(read_all(out), "out\n" + std::string(1 << 20, 'x'));
  EXPECT_EQ(read_all(err), "err\n");
  EXPECT_EQ(child->wait().value(), 0);
}

TEST(ProcessTest, ErrorJoinsOutputInAnAppendedFileOrAPipe) {
  TempDir dir;
  write_text(dir / "service.log", "header\n");
  auto spec = fake({"streams"});
  spec.out = {StdioKind::File, dir / "service.log"};
  spec.err_to_out = true;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->wait().value(), 0);
  EXPECT_EQ(read_text(dir / "service.log"), "header\nout\nerr\n");

  // err_to_out is still set from the file run, so the same spec now sends both streams into one
  // pipe.
  spec.out = {StdioKind::Pipe, {}};
  child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->take_stderr(), -1);
  EXPECT_EQ(read_all(child->take_stdout()), "out\nerr\n");
  EXPECT_EQ(child->wait().value(), 0);
}

TEST(ProcessTest, StandardInputKinds) {
  TempDir dir;
  write_text(dir / "in.txt", "12345");
  // The child prints how many bytes it could read: the five characters of in.txt give "5", an
  // empty input "0".
  const std::pair<Stdio, std::string> cases[] = {
      {{StdioKind::Null, {}}, "0"},
      {{StdioKind::File, dir / "in.txt"}, "5"},
      {{StdioKind::Pipe, {}}, "0"},  // no writer: the end of input at once
  };
  for (const auto& [in, expected] : cases) {
    auto spec = fake({"stdin"});
    spec.in = in;
    EXPECT_EQ(output_of(spec), expected) << static_cast<int>(in.kind);
  }
}

TEST(ProcessTest, OnlyTheStandardStreamsAreInherited) {
  // Another thread may hold an inheritable handle while a child starts; it must not leak into it.
  TempDir dir;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  // The security attributes make this handle inheritable, so a start that let the child inherit
  // everything would pass it on.
  HANDLE other = ::CreateFileW((dir / "held.txt").c_str(), GENERIC_WRITE, 0, &sa, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The child may have a handle of its own with that value: only the file tells.
  output_of(fake({"handle", std::to_string(reinterpret_cast<std::uintptr_t>(other))}));
  ::CloseHandle(other);
  // The handle had to be closed first: it was opened with share mode 0, which keeps others from
  // opening the file. Any text here would have been written by the child through a leaked handle.
  EXPECT_EQ(read_text(dir / "held.txt"), "");
}

TEST(ProcessTest, ProgramsThatCannotStartReportTheSystemText) {
  TempDir dir;
  fs::create_directories(dir / "bin" / "qel-fake-tool.exe");  // a folder, not a program
  // Asked of the system instead of spelled out, because the wording depends on the Windows display
  // language.
  const std::string not_found = windows_error_text(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(not_found.empty());
  ASSERT_EQ(not_found.find("error "), std::string::npos) << not_found;
  struct Case {
    std::string program;
    std::optional<fs::path> cwd;
    std::string text;  // empty: any system text
  } cases[] = {
      {"qel-no-such-program", {}, not_found},
      {"", {}, not_found},
      {path_text(dir / "missing.exe"), {}, not_found},
      {path_text(dir / "bin" / "qel-fake-tool.exe"), {}, ""},
      {fake_child(), dir / "no-such-folder", ""},
  };
  ScopedEnv path("PATH", path_text(dir / "bin").c_str());
  for (const auto& c : cases) {
    ProcessSpec spec;
    spec.program = c.program;
    spec.cwd = c.cwd;
    auto child = ChildProcess::start(spec);
    ASSERT_FALSE(child) << c.program;
    if (c.text.empty())
      EXPECT_FALSE(child.error().empty()) << c.program;
    else
      EXPECT_EQ(child.error(), c.text) << c.program;
  }
}

TEST(ProcessTest, BareNamesAreFoundOnTheChildsSearchPathWithExe) {
  TempDir dir;
  fs::create_directories(dir / "early" / "qel-fake-tool.exe");  // a folder of that name is passed over
  fs::create_directories(dir / "bin");
  fs::copy_file(beside_test(L"fake_child.exe"), dir / "bin" / "qel-fake-tool.exe");
  ProcessSpec spec;
  spec.program = "qel-fake-tool";
  spec.args = {"exit", "7"};
  // The variable is spelled Path to show that its name is matched without case. The search must
  // get past a missing folder and a folder named like the program, then strip the quotes around
  // the last entry.
  spec.env = {{"Path", "C:\\qel-nonexistent;" + path_text(dir / "early") + ";\"" + path_text(dir / "bin") + "\""}};
  auto code = run_with_limit(spec, 10s);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7);
}

TEST(ProcessTest, RelativeProgramIsTakenFromTheHostsDirectory) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "elsewhere");
  fs::copy_file(beside_test(L"fake_child.exe"), dir / "bin" / "tool.exe");
  auto old = fs::current_path();
  fs::current_path(dir.path());
  // Either separator makes this a path, not a bare name. From the child's own directory,
  // elsewhere, it would lead nowhere, so exit code 5 proves the lookup used the host's.
  for (std::string program : {"bin\\tool.exe", "bin/tool.exe"}) {
    ProcessSpec spec;
    spec.program = program;
    spec.args = {"exit", "5"};
    spec.cwd = dir / "elsewhere";
    auto code = run_with_limit(spec, 10s);
    ASSERT_TRUE(code) << program << ": " << code.error();
    EXPECT_EQ(*code, 5) << program;
  }
  fs::current_path(old);
}

TEST(ProcessTest, TryWaitDoesNotBlockAndKillEndsTheChild) {
  auto child = ChildProcess::start(fake({"sleep"}));
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill());
  // There is no signal number to report here as on POSIX; a killed child ends with exit code 1.
  EXPECT_EQ(child->wait().value(), 1);
  EXPECT_EQ(child->try_wait()->value(), 1);  // the code stays once reaped
  EXPECT_TRUE(child->kill());               // killing an ended child is harmless

  child = ChildProcess::start(fake({"exit", "3"}));
  ASSERT_TRUE(child);
  std::optional<int> code;
  while (!code) code = child->try_wait().value();
  EXPECT_EQ(*code, 3);
  EXPECT_FALSE(run_with_limit(fake({"sleep"}), 200ms)) << "a hanging child is killed";
}

TEST(ProcessTest, KillEndsTheChildsWholeTree) {
  auto spec = fake({"tree"});
  spec.out.kind = StdioKind::Pipe;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  int out = child->take_stdout();
  // The line arrives once the grandchild exists, so the kill below cannot come too early. Reading
  // to the end would hang, since the tree keeps the pipe open while it runs.
  const int grandchild = std::stoi(read_line(out));
  // Without this check, a grandchild that had never run would pass as killed.
  ASSERT_TRUE(process_start_time(grandchild));
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(child->wait().value(), 1);
  // Only the direct child can be waited for, so the grandchild's end is found by polling its pid.
  EXPECT_TRUE(gone_within(grandchild, 5s));
  ::_close(out);
}

TEST(ProcessTest, TheTreeOutlivesTheHost) {
  // As on POSIX: a service started in one run is still there for the next one.
  auto spec = fake({"tree"});
  spec.program = path_text(beside_test(L"process_host.exe"));
  // The arguments become the path of fake_child followed by "tree": process_host starts that
  // program, which in turn starts the grandchild.
  spec.args.insert(spec.args.begin(), fake_child());
  spec.out.kind = StdioKind::Pipe;
  auto host = ChildProcess::start(spec);
  ASSERT_TRUE(host) << host.error();
  int out = host->take_stdout();
  // The order matters: the child's pid is on the first line, the grandchild's on the second.
  const int child = std::stoi(read_line(out));
  const int grandchild = std::stoi(read_line(out));
  // A pid can be reused, so the start time is kept with it; the same pair later means the same
  // process.
  const auto child_started = process_start_time(child), grandchild_started = process_start_time(grandchild);
  ASSERT_TRUE(child_started);
  ASSERT_TRUE(grandchild_started);
  ASSERT_TRUE(kill_process(host->pid()));  // the host alone, not its job
  EXPECT_EQ(host->wait().value(), 1);
  // Gives the system time to take the tree down if it were tied to the host; checking at once
  // could pass too soon.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(process_start_time(child), child_started);
  EXPECT_EQ(process_start_time(grandchild), grandchild_started);
  // Each process is ended by its own pid, because kill_process does not reach the tree and nothing
  // else would stop them.
  EXPECT_TRUE(kill_process(child));
  EXPECT_TRUE(kill_process(grandchild));
  EXPECT_TRUE(gone_within(child, 5s));
  EXPECT_TRUE(gone_within(grandchild, 5s));
  ::_close(out);
}

TEST(ProcessTest, ADroppedHandleLeavesTheChildRunning) {
  // Kept outside the block, because the process must still be identified after its handle is
  // destroyed.
  int pid = -1;
  std::optional<std::uint64_t> started;
  {
    auto child = ChildProcess::start(fake({"sleep"}));
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
    started = process_start_time(pid);
    ASSERT_TRUE(started);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(process_start_time(pid), started);
  ASSERT_TRUE(kill_process(pid));
  EXPECT_TRUE(gone_within(pid, 5s));
  EXPECT_TRUE(kill_process(pid)) << "a process already gone is no failure";
}

TEST(ProcessIdentityTest, StartTimeIsStableAndNoneForNoProcess) {
  const int own = static_cast<int>(::GetCurrentProcessId());
  const auto first = process_start_time(own);
  ASSERT_TRUE(first);
  EXPECT_EQ(process_start_time(own), first);
  EXPECT_FALSE(process_start_time(0));
  EXPECT_FALSE(process_start_time(-1));
  // Pid 0 is refused as a failure, whereas a process that has already ended counts as success
  // further down.
  EXPECT_FALSE(kill_process(0));

  // An exited child whose handle the parent still holds is gone, as a reaped one is.
  auto child = ChildProcess::start(fake({"exit", "0"}));
  ASSERT_TRUE(child);
  ASSERT_EQ(child->wait().value(), 0);
  // The handle in child keeps the pid from being reused, so the answer is about this very process.
  // Being able to open a process is thus not enough to call it running; its exit has to count.
  EXPECT_FALSE(process_start_time(child->pid()));
  EXPECT_TRUE(kill_process(child->pid()));
}

// Wine shows no console window either way, but it leaves a child started without the flag (by a
// host without a console) without any console, where Windows would open one with a window.
TEST(ProcessTest, ConsoleChildrenStartWithoutAWindow) {
  EXPECT_EQ(output_of(fake({"console"})), "console, no window");
}

}  // namespace
}  // namespace qel
