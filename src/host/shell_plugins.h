#pragma once
#include "shell/command_registry.h"
#include "shell/shell.h"

namespace qel::host {

// Registers every shell plug-in the window offers, built over the shell's primitives (`dialog`,
// when given, in place of the shell's own file dialog). This is the one place a plug-in
// registers: one more line in shell_plugins.cpp.
void register_shell_plugins(shell::CommandRegistry& registry, shell::Shell& shell, shell::FileDialog* dialog = nullptr);

}  // namespace qel::host
