#pragma once
#include <string>

namespace qel::test {

struct ShellRun {
  int code;  // exit status, -1 when the command did not exit normally
  std::string out;
};

// Runs a /bin/sh command line and collects its standard output.
ShellRun shell_run(const std::string& command);

// The text as one single-quoted shell word.
std::string shell_quote(const std::string& text);

}  // namespace qel::test
