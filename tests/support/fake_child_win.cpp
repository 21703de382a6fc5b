// A child for the process tests on Windows. The first argument names what it does:
//   args     each argument as the C runtime and CommandLineToArgvW split it, on standard output
//   env      its environment block, on standard output
//   streams  "out" and a block of N bytes on standard output, "err" on standard error
//   stdin    how many bytes standard input held
//   console  whether it has a console, and a window for it
//   handle H writes "leaked" through its parent's file handle value H (decimal), if it has it
//   tree     starts itself as "sleep" and prints that grandchild's id, then sleeps
//   sleep    sleeps for a minute
//   exit N   exits with N
// Texts are UTF-8; the list entries end with '\0' so that any argument compares exactly.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void put_entry(const wchar_t* text) { put(utf8(text) + '\0'); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"args") {
    put("crt\n");
    for (int i = 2; i < argc; ++i) put_entry(argv[i]);
    put("\nshell\n");
    int n = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 2; i < n; ++i) put_entry(split[i]);
    ::LocalFree(split);
  } else if (mode == L"env") {
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) put_entry(e);
    ::FreeEnvironmentStringsW(block);
  } else if (mode == L"streams") {
    put("out\n");
    std::fflush(stdout);
    std::fputs("err\n", stderr);
    std::fflush(stderr);
    if (argc > 2) put(std::string(std::wcstoul(argv[2], nullptr, 10), 'x'));
  } else if (mode == L"stdin") {
    std::size_t total = 0;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) total += n;
    put(std::to_string(total));
  } else if (mode == L"console") {
    // A console of its own, but no window showing it.
    HANDLE conout = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    put(conout == INVALID_HANDLE_VALUE ? "no console" : "console");
    put(::GetConsoleWindow() ? ", window" : ", no window");
  } else if (mode == L"handle" && argc > 2) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
    DWORD written = 0;
    if (::GetFileType(h) == FILE_TYPE_DISK) ::WriteFile(h, "leaked", 6, &written, nullptr);
  } else if (mode == L"tree") {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
      return 2;
    put(std::to_string(pi.dwProcessId) + "\n");
    std::fflush(stdout);
    ::Sleep(60000);
  } else if (mode == L"sleep") {
    ::Sleep(60000);
  } else if (mode == L"exit" && argc > 2) {
    return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  } else {
    return 64;
  }
  std::fflush(stdout);
  return 0;
}
