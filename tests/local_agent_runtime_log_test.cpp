/*
 * Checks the runtime log from both ends: lines appended to it directly or copied from a child's
 * pipe, and the last lines of a log read back, on their own or added to an error message. A fixed
 * clock makes the time stamps constant, so whole log files can be compared as text. Copying a pipe
 * goes on until its write end is closed, so the tests must close that end, and those with much to
 * write do so from a second thread.
 */
#include "local_agent/runtime_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "common/time.h"
#include "local_agent/layout.h"
#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// Seven seconds after a midnight UTC.
class FixedClock : public ::testing::Test {
 protected:
  // 1,700,006,400 is 19,676 whole days of 86,400 s, so seven seconds more is stamped as 00:00:07.
  FixedClock() { set_clock_for_tests([] { return std::int64_t{1'700'006'400 + 7}; }); }
  ~FixedClock() override { set_clock_for_tests({}); }
};

using RuntimeLogTest = FixedClock;

// None of the three folders exists, so the first call creates them all; the second must add to the
// file and not replace it.
TEST_F(RuntimeLogTest, LineFormatAndCreatedDirectory) {
  TempDir tmp;
  fs::path data = tmp / "a/b/data";
  append_runtime_log(data, "INFO", "第一行");
  append_runtime_log(data, "ERROR", "second");
  EXPECT_EQ(read_text(data / kRuntimeLogName), "[00:00:07] [INFO] 第一行\n[00:00:07] [ERROR] second\n");
}

TEST_F(RuntimeLogTest, UnwritableDirectoryIsIgnored) {
  TempDir tmp;
  write_text(tmp / "file", "");
  append_runtime_log(tmp / "file/data", "INFO", "x");  // a parent is a file: nothing happens
  EXPECT_FALSE(fs::exists(tmp / "file/data"));
}

// Writes the bytes into a pipe and returns its read end, already at end of stream.
int pipe_with(std::string_view bytes) {
  // The text is written before anyone reads, so it has to fit into the pipe's buffer. Longer input
  // would block here, which is why the tests with big lines use a writer thread.
  auto fds = test::open_pipe();
  EXPECT_TRUE(test::write_all(fds[1], bytes));
  test::close_fd(fds[1]);
  return fds[0];
}

// Spaces, tabs and the carriage return are cut from both ends, so "\t second  \r" is logged as
// "second". The last line has no line feed and is logged when the stream ends.
TEST_F(RuntimeLogTest, PipeLinesAreTrimmedAndBlankOnesLeaveNoTrace) {
  TempDir tmp;
  copy_pipe_lines(pipe_with("first\r\n\n   \n\t second  \r\n \r\nlast without line feed"), tmp.path(), "download");
  EXPECT_EQ(read_text(tmp / kRuntimeLogName),
            "[00:00:07] [INFO] [download] first\n"
            "[00:00:07] [INFO] [download] second\n"
            "[00:00:07] [INFO] [download] last without line feed\n");
}

// None of the four GBK bytes forms a valid UTF-8 sequence with its neighbour, so each becomes one
// replacement character. The line that is just 0xFF is not blank after replacement and is kept.
TEST_F(RuntimeLogTest, ALineThatIsNotUtf8IsKeptReplacedAndReadingGoesOn) {
  TempDir tmp;
  // "测试" in GBK, as a console in that code page prints it, then a stray byte
  copy_pipe_lines(pipe_with("ok\n\xb2\xe2\xca\xd4 \xff\n\xff\nafter\n"), tmp.path(), "service-err");
  EXPECT_EQ(read_text(tmp / kRuntimeLogName),
            "[00:00:07] [INFO] [service-err] ok\n"
            "[00:00:07] [INFO] [service-err] \uFFFD\uFFFD\uFFFD\uFFFD \uFFFD\n"
            "[00:00:07] [INFO] [service-err] \uFFFD\n"
            "[00:00:07] [INFO] [service-err] after\n");
}

TEST_F(RuntimeLogTest, LinesLongerThanTheBufferStayWhole) {
  TempDir tmp;
  // The length has to stay within kMaxPipeLineBytes, since a longer line would be logged in
  // pieces.
  std::string big(20000, 'x');
  auto fds = test::open_pipe();
  // Writing 40,002 bytes can block until someone reads, so it cannot be done on the thread that
  // copies.
  std::thread writer([&] {
    std::string all = big + "\n" + big + "\n";
    ASSERT_TRUE(test::write_all(fds[1], all));
    test::close_fd(fds[1]);
  });
  copy_pipe_lines(fds[0], tmp.path(), "t");
  writer.join();
  std::string line = "[00:00:07] [INFO] [t] " + big + "\n";
  EXPECT_EQ(read_text(tmp / kRuntimeLogName), line + line);
}

TEST_F(RuntimeLogTest, ALineWithoutEndIsLoggedInPiecesAsItArrives) {
  TempDir tmp;
  // Characters end at byte 2, 5, 8 and so on. The loop stops 100 to 102 bytes past two full
  // pieces, so a third piece is needed for the rest.
  std::string text = "ab";  // puts the piece boundaries inside a character
  while (text.size() < 2 * kMaxPipeLineBytes + 100) text += "中";
  const std::string prefix = "[00:00:07] [INFO] [t] ";
  auto logged = [&] {
    std::vector<std::string> lines;
    std::istringstream in(read_text(tmp / kRuntimeLogName));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  auto fds = test::open_pipe();
  std::thread writer([&] {
    ASSERT_TRUE(test::write_all(fds[1], text));
    // the pieces reach the log while the child still writes
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The write end stays open until two pieces are in the log; the deadline keeps the test from
    // waiting forever if they do not come.
    while (logged().size() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    test::close_fd(fds[1]);
  });
  copy_pipe_lines(fds[0], tmp.path(), "t");
  writer.join();
  auto lines = logged();
  ASSERT_EQ(lines.size(), 3u);
  std::string joined;
  for (const auto& line : lines) {
    ASSERT_TRUE(line.starts_with(prefix)) << line.substr(0, 40);
    // A piece must be valid UTF-8 by itself, so a cut has to fall between characters, and the
    // pieces joined must give back the text with nothing lost or replaced.
    std::string piece = line.substr(prefix.size());
    EXPECT_LE(piece.size(), kMaxPipeLineBytes);
    EXPECT_TRUE(is_valid_utf8(piece));
    joined += piece;
  }
  EXPECT_EQ(joined, text);
}

TEST_F(RuntimeLogTest, ForwarderRunsOnItsOwnThread) {
  TempDir tmp;
  auto fds = test::open_pipe();
  // Reading on the calling thread would never finish here, because the same thread writes and
  // closes the other end afterwards.
  forward_pipe_lines(fds[0], tmp.path(), "service");  // returns while the pipe is still open
  ASSERT_TRUE(test::write_all(fds[1], "hello\n"));
  test::close_fd(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The test has no thread to join, so it polls the log until the line shows up or ten seconds
  // pass.
  while (read_text(tmp / kRuntimeLogName).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(read_text(tmp / kRuntimeLogName), "[00:00:07] [INFO] [service] hello\n");
}

// Blank lines count here, a final line feed does not start another line, and asking for more lines
// than there are gives them all. One invalid byte empties the whole result, even the good line
// before it.
TEST(TailLinesTest, LastLinesInFileOrder) {
  TempDir tmp;
  struct Case {
    std::string content;
    std::size_t n;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\r\nb", 5, {"a", "b"}},
      {"a\n\nb\n", 3, {"a", "", "b"}},
      {"", 3, {}},
      {"a\nb\n", 0, {}},
      {"ok\n\xff\n", 3, {}},  // not UTF-8: unreadable as text
  };
  for (const auto& c : cases) {
    write_text(tmp / "log", c.content);
    // Blocks of one byte up: lines, line feeds, "\r\n" and characters split across reads.
    for (std::size_t block : {1, 2, 3, 5, 64 * 1024})
      EXPECT_EQ(tail_lines(tmp / "log", c.n, block), c.lines) << c.content << " block " << block;
  }
  EXPECT_TRUE(tail_lines(tmp / "missing", 8).empty());
  EXPECT_TRUE(tail_lines(tmp.path(), 8).empty());  // a directory
}

// The whole file split into lines, the last n kept: what a tail must equal.
std::vector<std::string> whole_file_tail(const std::string& text, std::size_t n) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto nl = text.find('\n', at);
    // For "a\r\nb" the first round takes "a\r", drops the carriage return and moves on to index 3;
    // the second finds no line feed, takes "b" and ends the loop.
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

TEST(TailLinesTest, SameLinesAsSplittingTheWholeFile) {
  TempDir tmp;
  std::string text;
  // Lines vary in length, leading character and ending, so block edges fall in many different
  // spots. The trailing spaces belong to the line and must come back.
  for (int i = 0; i < 400; ++i)
    text += std::string(i % 7 == 0 ? "" : "第") + std::to_string(i) + std::string(i % 13, ' ') +
            (i % 5 == 0 ? "\r\n" : i % 11 == 0 ? "\n\n" : "\n");
  for (const std::string& content : {text, text + "tail without line feed", "\n" + text}) {
    write_text(tmp / "log", content);
    // The text has 429 lines: 400 numbered ones and a blank after each of the 29 numbers divisible
    // by 11 but not by 5. So 399 asks for nearly all of them and 1000 for more than there are.
    for (std::size_t n : {1, 8, 80, 150, 399, 1000})
      for (std::size_t block : {1, 7, 64, 4096, 64 * 1024})
        ASSERT_EQ(tail_lines(tmp / "log", n, block), whole_file_tail(content, n)) << n << " block " << block;
  }
}

TEST(TailLinesTest, AGigabyteLogIsReadFromItsEnd) {
  TempDir tmp;
  const fs::path log = tmp / "log";
  std::string tail;
  for (int i = 0; i < 200; ++i) tail += "[00:00:07] [INFO] line " + std::to_string(i) + "\n";
  {
    // Sparse: a gigabyte of zero bytes (which are valid UTF-8 text) costs no disk.
    std::ofstream out(log, std::ios::binary);
    out.seekp((1ll << 30) - 1);
    out.put('\n');
    out << tail;
  }
  auto lines = tail_lines(log, 150);
  ASSERT_EQ(lines.size(), 150u);
  EXPECT_EQ(lines.front(), "[00:00:07] [INFO] line 50");
  EXPECT_EQ(lines.back(), "[00:00:07] [INFO] line 199");
}

using LogTailTest = FixedClock;

// The file has ten lines, and the last eight start at "kept 1". The two blank ones among them are
// dropped after that count, not replaced by older lines, so six remain, each trimmed.
TEST_F(LogTailTest, MessageWithTheServiceLogsLastEightLines) {
  TempDir tmp;
  write_text(tmp / kServiceLogName, "old 1\nold 2\nkept 1\n\n   \nkept 2\nkept 3\n\tkept 4 \nkept 5\nkept 6\n");
  EXPECT_EQ(error_with_log_tail(tmp.path(), "启动失败"), "启动失败 · 日志: kept 1 | kept 2 | kept 3 | kept 4 | kept 5 | kept 6");
  EXPECT_EQ(read_text(tmp / kRuntimeLogName),
            "[00:00:07] [ERROR] 启动失败 · 日志: kept 1 | kept 2 | kept 3 | kept 4 | kept 5 | kept 6\n");
}

// Both calls return the message unchanged, yet each still writes its own ERROR line to the runtime
// log.
TEST_F(LogTailTest, MissingOrBlankLogLeavesTheMessageAlone) {
  TempDir tmp;
  EXPECT_EQ(error_with_log_tail(tmp.path(), "服务未就绪"), "服务未就绪");
  write_text(tmp / kServiceLogName, "\n  \n");
  EXPECT_EQ(error_with_log_tail(tmp.path(), "服务未就绪"), "服务未就绪");
  EXPECT_EQ(read_text(tmp / kRuntimeLogName), "[00:00:07] [ERROR] 服务未就绪\n[00:00:07] [ERROR] 服务未就绪\n");
}

}  // namespace
}  // namespace qel::local_agent
