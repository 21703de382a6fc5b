#include <windows.h>

#include <cerrno>

#include "common/files.h"
#include "common/process_identity.h"
#include "common/windows_text.h"

namespace qel {

namespace {

struct ProcessHandle {
  HANDLE h;
  ~ProcessHandle() {
    if (h) ::CloseHandle(h);
  }
};

// The object of an exited process stays while anyone holds a handle to it; only its exit code
// tells it apart from a running one.
bool still_running(HANDLE process) {
  DWORD code = 0;
  return ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

}  // namespace

// The creation time, in 100 ns units since 1601.
std::optional<std::uint64_t> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  ProcessHandle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))};
  if (!process.h || !still_running(process.h)) return std::nullopt;
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process.h, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

Status kill_process(int pid) {
  if (pid <= 0) return fail(errno_text(ESRCH));
  ProcessHandle process{
      ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) {
    // No process has that id (any more).
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return ok_status();
    return fail(windows_error_text(::GetLastError()));
  }
  if (::TerminateProcess(process.h, 1)) return ok_status();
  const DWORD error = ::GetLastError();
  // Terminating one that has already exited is refused.
  if (!still_running(process.h)) return ok_status();
  return fail(windows_error_text(error));
}

}  // namespace qel
