#pragma once
// Child processes. The local service manager starts every child through this.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qel {

enum class StdioKind {
  Null,  // the null device
  Pipe,  // a pipe whose read end the parent takes with take_stdout()/take_stderr()
  File,  // a file, opened for appending (created if missing)
  Inherit,
};

struct Stdio {
  StdioKind kind = StdioKind::Null;
  std::filesystem::path file;  // for File
};

struct ProcessSpec {
  // A path (a relative one is taken from the host's directory, not cwd), or a bare name
  // looked up on the program search path.
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the host's environment
  Stdio in, out, err;
  // Standard error goes to standard output's file through a duplicated handle.
  bool err_to_out = false;
  // CREATE_NO_WINDOW on Windows, where a console child would open a window; nothing elsewhere.
  bool no_console_window = true;
};

class ChildProcess {
 public:
  // The error is the system's description (what follows ": " in user texts).
  static Result<ChildProcess> start(const ProcessSpec& spec);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Releases the handle; never kills.
  ~ChildProcess();

  int pid() const;
  // Exit code when it has exited, none while it runs; never blocks.
  Result<std::optional<int>> try_wait();
  // Blocks until it exits.
  Result<int> wait();
  // Immediate termination of this one process; on Windows of what it started too (they share
  // its job).
  Status kill();
  // Read ends of piped streams (file descriptors on POSIX); -1 when not piped or already taken.
  int take_stdout();
  int take_stderr();

 private:
  ChildProcess() = default;
  struct Impl;
  Impl* impl_ = nullptr;
};

// Starts the program and waits for its exit code, killing it once `limit` passes
// (then the result is an error).
Result<int> run_with_limit(const ProcessSpec& spec, std::chrono::milliseconds limit);

}  // namespace qel
