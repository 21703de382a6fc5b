#include <windows.h>

#include <string>

#include "common/environment.h"
#include "common/files.h"
#include "local_agent/python_places.h"

namespace qel::local_agent {

// A Windows virtual environment keeps its interpreter in Scripts; the POSIX forms follow.
const PythonPlaces& python_places() {
  static const PythonPlaces places{
      {"venv\\Scripts\\python.exe", "venv\\bin\\python3", "venv\\bin\\python"},
      {"venv\\Scripts\\python.exe", "python\\python.exe", "venv\\bin\\python3", "venv\\bin\\python",
       "python\\bin\\python3"},
      {"resources\\python-runtime\\venv\\bin\\python3", "resources\\python-runtime\\venv\\bin\\python"},
      {".venv\\Scripts\\python.exe", ".venv\\bin\\python3", ".venv\\bin\\python"},
      // With ".exe" named: the search appends none to "python3.11", whose last dot starts an extension.
      {"python3.11.exe", "python3.exe", "python.exe"},
  };
  return places;
}

// bsdtar, part of Windows since 10 1803, by its full path: a "tar" earlier on the search path
// (Git's or MSYS's) reads "C:\..." as a remote host.
std::string tar_program() {
  std::filesystem::path system;
  if (auto root = env_utf8("SystemRoot"); root && !root->empty()) {
    system = path_from_utf8(*root) / "System32";
  } else {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    system = n > 0 && n < MAX_PATH ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path("C:\\Windows\\System32");
  }
  return path_text(system / "tar.exe");
}

// bsdtar reads its command line in the ANSI code page, where a Chinese user name is lost: the
// archive comes on standard input and the directory's parent is the working one, both opened
// wide; only the directory's own name (ASCII) is an argument. Not the directory itself as the
// working one: Wine keeps an ended child's working folder in use, which would block its removal.
ProcessSpec unpack_command(const std::filesystem::path& archive, const std::filesystem::path& dir) {
  ProcessSpec spec;
  spec.program = tar_program();
  spec.args = {"-xzf", "-", "-C", path_text(dir.filename())};
  spec.cwd = dir.parent_path();
  spec.in = {StdioKind::File, archive};
  return spec;
}

}  // namespace qel::local_agent
