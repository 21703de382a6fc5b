#pragma once
#include <memory>
#include <vector>

#include "shell/shell.h"

namespace qel::host {

// Every shell plug-in the window offers, built over the shell's primitives (`dialog`, when
// given, in place of the shell's own file dialog). This list is the one place a plug-in
// registers: one more line in shell_plugins.cpp.
std::vector<std::unique_ptr<shell::Plugin>> shell_plugins(shell::Shell& shell, shell::FileDialog* dialog = nullptr);

}  // namespace qel::host
