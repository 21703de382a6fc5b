/*
 * Runs a command through popen, reading its output to the end before pclose waits for the exit
 * status.
 */
#include "support/shell_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace qel::test {

ShellRun shell_run(const std::string& command) {
  ShellRun r{-1, ""};
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  // "exit 3" gives 3, while death by a signal gives -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the word, adds \' and
  // reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace qel::test
