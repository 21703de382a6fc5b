#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/files.h"
#include "common/process.h"
#include "common/windows_text.h"

namespace qel {

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  DWORD pid = 0;
  std::optional<int> exit_code;
  int out_fd = -1;
  int err_fd = -1;
};

namespace {

// TerminateProcess's exit code, as Task Manager's "End task" gives.
constexpr UINT kKilledExitCode = 1;

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(Handle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    std::swap(h, o.h);
    return *this;
  }
  ~Handle() {
    if (h) ::CloseHandle(h);
  }
  HANDLE release() { return std::exchange(h, nullptr); }
};

std::string last_error_text() { return windows_error_text(::GetLastError()); }

// Names compare without case, in the ordinal order Windows sorts an environment block by.
struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
  }
};
using Environment = std::map<std::wstring, std::wstring, NameLess>;

Environment host_environment() {
  Environment env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return env;
  for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
    std::wstring_view kv(e);
    // The hidden per-drive directories ("=C:=C:\x") start with '='.
    auto eq = kv.find(L'=', 1);
    if (eq != std::wstring_view::npos) env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

std::wstring environment_block(const Environment& env) {
  std::wstring block;
  for (const auto& [k, v] : env) {
    block += k;
    block += L'=';
    block += v;
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes are literal unless a
// quote follows them, so those (and the closing quote's) are doubled.
void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool is_regular_file(const std::wstring& path) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A bare name is searched for on the child's PATH only (never the current directory), with
// ".exe" added when it has no extension; like the POSIX side, only files count.
std::optional<std::wstring> search_path(const std::wstring& name, const Environment& env) {
  auto it = env.find(L"PATH");
  if (it == env.end()) return std::nullopt;
  std::wstring_view rest = it->second;
  while (!rest.empty()) {
    auto end = std::min(rest.find(L';'), rest.size());
    std::wstring dir(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::SearchPathW(dir.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
      if (n == 0) break;
      if (n < found.size()) {
        found.resize(n);
        if (is_regular_file(found)) return found;
        break;
      }
      found.assign(n, L'\0');
    }
  }
  return std::nullopt;
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// What one standard stream of the child gets: an inheritable handle, and for a pipe the
// parent's end (never inheritable).
struct Stream {
  Handle child;
  Handle parent;
};

Result<Stream> open_stream(const Stdio& s, bool input, DWORD std_id) {
  auto sa = inheritable();
  Stream out;
  switch (s.kind) {
    case StdioKind::Null:
      out.child = Handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                       OPEN_EXISTING, 0, nullptr));
      break;
    case StdioKind::File:
      out.child = Handle(input ? ::CreateFileW(s.file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                               : ::CreateFileW(s.file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, OPEN_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
      break;
    case StdioKind::Pipe: {
      HANDLE read = nullptr, write = nullptr;
      if (!::CreatePipe(&read, &write, nullptr, 0)) return fail(last_error_text());
      Handle r(read), w(write);
      // Standard input gets a pipe with no writer: the child reads its end at once.
      out.child = input ? std::move(r) : std::move(w);
      if (!input) out.parent = std::move(r);
      if (!::SetHandleInformation(out.child.h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return fail(last_error_text());
      return out;
    }
    case StdioKind::Inherit: {
      HANDLE own = ::GetStdHandle(std_id);
      // A program without a console has none; the child then gets none either.
      if (!own || own == INVALID_HANDLE_VALUE) return out;
      HANDLE dup = nullptr;
      if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return fail(last_error_text());
      out.child = Handle(dup);
      return out;
    }
  }
  if (!out.child.h) return fail(last_error_text());
  return out;
}

void close_fd(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
  Environment env = host_environment();
  for (const auto& [k, v] : spec.env) {
    // A name given in another case replaces the host's, and keeps the spelling asked for.
    std::wstring name = wide_from_utf8(k);
    env.erase(name);
    env.emplace(std::move(name), wide_from_utf8(v));
  }

  if (spec.program.empty() || has_nul(spec.program)) return fail(windows_error_text(ERROR_FILE_NOT_FOUND));
  std::filesystem::path program = path_from_utf8(spec.program);
  std::wstring exe;
  if (!program.has_parent_path() && !program.has_root_name()) {
    auto found = search_path(program.native(), env);
    if (!found) return fail(windows_error_text(ERROR_FILE_NOT_FOUND));
    exe = *found;
  } else {
    // A relative path means the host's directory even when the child gets another one.
    std::error_code ec;
    exe = std::filesystem::absolute(program, ec).native();
    if (ec) return fail(system_error_text(ec));
  }

  // The program as the child's first argument, as on POSIX; a path cannot hold a quote, so
  // quoting it whole is all the C runtime needs.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& arg : spec.args) append_argument(line, wide_from_utf8(arg));
  std::wstring block = environment_block(env);

  auto in = open_stream(spec.in, true, STD_INPUT_HANDLE);
  if (!in) return fail(in.error());
  auto out = open_stream(spec.out, false, STD_OUTPUT_HANDLE);
  if (!out) return fail(out.error());
  Result<Stream> err = Stream{};
  if (!spec.err_to_out) err = open_stream(spec.err, false, STD_ERROR_HANDLE);
  if (!err) return fail(err.error());
  HANDLE err_handle = spec.err_to_out ? out->child.h : err->child.h;

  // Only these handles reach the child, even while another thread starts one of its own.
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in->child.h, out->child.h, err_handle})
    if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return fail(last_error_text());
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { ::DeleteProcThreadAttributeList(a); }
  } attr_guard{attrs};
  if (!inherited.empty() && !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                        inherited.size() * sizeof(HANDLE), nullptr, nullptr))
    return fail(last_error_text());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in->child.h;
  si.StartupInfo.hStdOutput = out->child.h;
  si.StartupInfo.hStdError = err_handle;
  si.lpAttributeList = attrs;

  // The child and what it starts share a job, which kill ends whole. Without a limit on closing:
  // the children outlive the host, as on POSIX, and a later run finds the service by its probe.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.h) return fail(last_error_text());

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (spec.no_console_window) flags |= CREATE_NO_WINDOW;
  std::wstring cwd = spec.cwd ? spec.cwd->native() : std::wstring();
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                        block.data(), spec.cwd ? cwd.c_str() : nullptr, &si.StartupInfo, &pi))
    return fail(last_error_text());
  Handle process(pi.hProcess), thread(pi.hThread);
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!::AssignProcessToJobObject(job.h, process.h)) {
    std::string text = last_error_text();
    ::TerminateProcess(process.h, kKilledExitCode);
    return fail(text);
  }
  ::ResumeThread(thread.h);

  ChildProcess child;
  child.impl_ = new Impl();
  child.impl_->pid = pi.dwProcessId;
  auto take = [](Handle& parent) {
    if (!parent.h) return -1;
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(parent.h), _O_RDONLY | _O_BINARY);
    if (fd >= 0) parent.release();
    return fd;
  };
  child.impl_->out_fd = take(out->parent);
  if (!spec.err_to_out) child.impl_->err_fd = take(err->parent);
  child.impl_->process = process.release();
  child.impl_->job = job.release();
  return child;
}

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  close_fd(impl_->out_fd);
  close_fd(impl_->err_fd);
  ::CloseHandle(impl_->process);
  ::CloseHandle(impl_->job);
  delete impl_;
}

int ChildProcess::pid() const { return impl_ ? static_cast<int>(impl_->pid) : -1; }

namespace {

Result<std::optional<int>> wait_for(HANDLE process, DWORD ms, std::optional<int>& exit_code) {
  if (exit_code) return exit_code;
  DWORD r = ::WaitForSingleObject(process, ms);
  if (r == WAIT_TIMEOUT) return std::optional<int>();
  if (r != WAIT_OBJECT_0) return fail(last_error_text());
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return fail(last_error_text());
  exit_code = static_cast<int>(code);
  return exit_code;
}

}  // namespace

Result<std::optional<int>> ChildProcess::try_wait() { return wait_for(impl_->process, 0, impl_->exit_code); }

Result<int> ChildProcess::wait() {
  auto code = wait_for(impl_->process, INFINITE, impl_->exit_code);
  if (!code) return fail(code.error());
  return **code;
}

// The job holds what the child started too, so they end with it.
Status ChildProcess::kill() {
  if (impl_->exit_code) return ok_status();
  if (!::TerminateJobObject(impl_->job, kKilledExitCode)) return fail(last_error_text());
  return ok_status();
}

int ChildProcess::take_stdout() { return std::exchange(impl_->out_fd, -1); }
int ChildProcess::take_stderr() { return std::exchange(impl_->err_fd, -1); }

}  // namespace qel
