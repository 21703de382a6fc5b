/*
 * Starts a child with fork and execve and follows it with waitpid. `start` prepares arguments,
 * environment and descriptors in the parent, forks, and then reads a pipe that tells whether the
 * program really started. On success the pid and the parent's pipe ends go into Impl, which the
 * other methods share. Once the child is reaped its exit code is kept there, and neither waiting
 * nor killing uses the pid again, since the system may give it to another process.
 */
#include "common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "common/files.h"

extern char** environ;

namespace qel {

struct ChildProcess::Impl {
  pid_t pid = -1;
  std::optional<int> exit_code;
  // Read ends owned by this object until taken; -1 means not piped or already handed over.
  int out_fd = -1;
  int err_fd = -1;
};

namespace {

int open_for(const Stdio& s, int flags_for_file, int& err) {
  switch (s.kind) {
    case StdioKind::Null:
      return ::open("/dev/null", O_RDWR | O_CLOEXEC);
    case StdioKind::File: {
      int fd = ::open(s.file.c_str(), flags_for_file | O_CLOEXEC, 0644);
      if (fd < 0) err = errno;
      return fd;
    }
    // Pipes are created later in `start`, and an inherited stream needs no descriptor, so -1 here
    // is not an error.
    default:
      return -1;
  }
}

// Death by signal is mapped as shells do it: SIGKILL, signal 9, becomes 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Directories can pass the X_OK test too, hence the check for a regular file.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// dup2 onto itself keeps close-on-exec set, so that case clears the flag instead.
int move_fd(int from, int to) {
  if (from != to) return ::dup2(from, to);
  int flags = ::fcntl(to, F_GETFD);
  return flags < 0 ? -1 : ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC);
}

// Resetting to -1 makes a second close harmless, which `cleanup` relies on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
  // Everything the child needs is built before fork: only async-signal-safe calls follow it.
  std::vector<std::string> argv_s{spec.program};
  argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // These pointers refer into `argv_s`, which must not change or go away before execve.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> env_map;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env_map[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Applied after the host's variables, so the caller's value wins and each name appears once.
  for (const auto& [k, v] : spec.env) env_map[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env_map) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The program search path, resolved here so the child only calls execve; like execvp, only
  // executable regular files count.
  std::string exe = spec.program;
  if (exe.find('/') == std::string::npos) {
    // Uses the child's PATH, including one set through `spec.env`, not necessarily the host's.
    auto it = env_map.find("PATH");
    std::string path_var = it != env_map.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
    std::string found;
    // The `<=` lets a trailing empty entry count: "/bin:" has length 5, and the pass with start 5
    // finds an empty name, meaning the current directory.
    for (std::size_t start = 0; start <= path_var.size() && found.empty();) {
      auto end = std::min(path_var.find(':', start), path_var.size());
      std::string dir = path_var.substr(start, end - start);
      std::string cand = (dir.empty() ? "." : dir) + "/" + exe;
      if (is_executable_file(cand)) found = cand;
      start = end + 1;
    }
    if (found.empty()) return fail(errno_text(ENOENT));
    exe = found;
  }
  // A relative path means the host's directory even when the child gets another one.
  if (exe[0] != '/' && spec.cwd) {
    std::error_code ec;
    // Has to happen before the fork, because the child changes directory before it calls execve.
    exe = std::filesystem::absolute(exe, ec).string();
    if (ec) return fail(system_error_text(ec));
  }

  int open_err = 0;
  int in_fd = open_for(spec.in, O_RDONLY, open_err);
  int out_fd = open_for(spec.out, O_WRONLY | O_CREAT | O_APPEND, open_err);
  int err_fd = spec.err_to_out ? -1 : open_for(spec.err, O_WRONLY | O_CREAT | O_APPEND, open_err);
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
  // Closes whatever is still held in these variables; a descriptor that must outlive `start` has
  // to be swapped out first.
  auto cleanup = [&] {
    for (int* fd : {&in_fd, &out_fd, &err_fd, &out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1],
                    &in_pipe[0], &in_pipe[1]})
      close_fd(*fd);
  };
  if (open_err) {
    cleanup();
    return fail(errno_text(open_err));
  }
  if ((spec.out.kind == StdioKind::Pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (!spec.err_to_out && spec.err.kind == StdioKind::Pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (spec.in.kind == StdioKind::Pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
    // Saved first, because the closes in `cleanup` may overwrite errno.
    int e = errno;
    cleanup();
    return fail(errno_text(e));
  }
  // Carries the child's errno back. Close-on-exec makes a successful execve close the child's end,
  // so the parent then reads end of file instead of a number.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    cleanup();
    return fail(errno_text(e));
  }
  const char* cwd = spec.cwd ? spec.cwd->c_str() : nullptr;

  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    cleanup();
    ::close(report[0]);
    ::close(report[1]);
    return fail(errno_text(e));
  }
  if (pid == 0) {
    // Uses _exit so that the forked copy does not run the host's exit handlers or flush its
    // buffers a second time.
    auto die = [&](int e) {
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    };
    int src_in = spec.in.kind == StdioKind::Pipe ? in_pipe[0] : in_fd;
    int src_out = spec.out.kind == StdioKind::Pipe ? out_pipe[1] : out_fd;
    // With err_to_out, standard error follows whatever standard output became (even inherited).
    int src_err = spec.err_to_out ? 1 : (spec.err.kind == StdioKind::Pipe ? err_pipe[1] : err_fd);
    if (src_in >= 0 && move_fd(src_in, 0) < 0) die(errno);
    if (src_out >= 0 && move_fd(src_out, 1) < 0) die(errno);
    // Must come after standard output is moved: with `err_to_out` the source is descriptor 1,
    // which has only now become the right file.
    if (src_err >= 0 && move_fd(src_err, 2) < 0) die(errno);
    if (cwd && ::chdir(cwd) != 0) die(errno);
    // Children must not die with the host's blocked or ignored signals.
    sigset_t none;
    // The signal mask survives execve, so it is emptied here.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(exe.c_str(), argv.data(), envp.data());
    die(errno);
  }
  ::close(report[1]);
  int child_err = 0;
  ssize_t n;
  do {
    // The parent's own write end is closed by now; were it open, this read would never see end of
    // file after a successful start.
    n = ::read(report[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A full int means the child failed before or in execve. It is reaped here, so no zombie remains
  // and the caller gets only the error.
  if (n == static_cast<ssize_t>(sizeof child_err)) {
    int status;
    ::waitpid(pid, &status, 0);
    cleanup();
    return fail(errno_text(child_err));
  }

  ChildProcess child;
  child.impl_ = new Impl();
  child.impl_->pid = pid;
  // The swap leaves -1 in the array, so `cleanup` keeps the read end open and closes the write
  // end, without which the reader would never see end of file.
  if (spec.out.kind == StdioKind::Pipe) std::swap(child.impl_->out_fd, out_pipe[0]);
  if (!spec.err_to_out && spec.err.kind == StdioKind::Pipe) std::swap(child.impl_->err_fd, err_pipe[0]);
  cleanup();
  return child;
}

ChildProcess::~ChildProcess() {
  // A moved-from object holds no Impl.
  if (!impl_) return;
  close_fd(impl_->out_fd);
  close_fd(impl_->err_fd);
  delete impl_;
}

int ChildProcess::pid() const { return impl_ ? impl_->pid : -1; }

Result<std::optional<int>> ChildProcess::try_wait() {
  // The child can be reaped only once; another waitpid would fail with ECHILD, so the stored code
  // answers later calls.
  if (impl_->exit_code) return std::optional<int>(*impl_->exit_code);
  int status = 0;
  pid_t r = ::waitpid(impl_->pid, &status, WNOHANG);
  if (r < 0) return fail(errno_text(errno));
  // With WNOHANG, 0 means that the child is still running.
  if (r == 0) return std::optional<int>();
  impl_->exit_code = decode_status(status);
  return std::optional<int>(*impl_->exit_code);
}

Result<int> ChildProcess::wait() {
  if (impl_->exit_code) return *impl_->exit_code;
  int status = 0;
  pid_t r;
  // A signal handled by the host can interrupt the wait, which is then simply resumed.
  do {
    r = ::waitpid(impl_->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(errno_text(errno));
  impl_->exit_code = decode_status(status);
  return *impl_->exit_code;
}

// Sends the signal without reaping, so the caller still has to wait for the exit code. A child
// already reaped or gone counts as success.
Status ChildProcess::kill() {
  if (impl_->exit_code) return ok_status();
  if (::kill(impl_->pid, SIGKILL) != 0 && errno != ESRCH) return fail(errno_text(errno));
  return ok_status();
}

// The caller owns the returned descriptor and must close it; the destructor no longer will.
int ChildProcess::take_stdout() { return std::exchange(impl_->out_fd, -1); }
int ChildProcess::take_stderr() { return std::exchange(impl_->err_fd, -1); }

}  // namespace qel
