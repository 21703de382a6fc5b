// A host for the process tests on Windows: starts the program given with its arguments through
// ChildProcess, passes on what that child prints, and stays until it is killed.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "common/process.h"
#include "common/windows_text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  qel::ProcessSpec spec;
  spec.program = qel::utf8_from_wide(argv[1]);
  for (int i = 2; i < argc; ++i) spec.args.push_back(qel::utf8_from_wide(argv[i]));
  spec.out.kind = qel::StdioKind::Pipe;
  auto child = qel::ChildProcess::start(spec);
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().c_str());
    return 1;
  }
  std::printf("%d\n", child->pid());
  std::fflush(stdout);
  int fd = child->take_stdout();
  char buf[256];
  for (int n; (n = ::_read(fd, buf, sizeof buf)) > 0;) {
    std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
    std::fflush(stdout);
  }
  ::Sleep(INFINITE);
  return 0;
}
