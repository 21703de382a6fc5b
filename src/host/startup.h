#pragma once
#include <cstddef>
#include <functional>
#include <memory>

#include "host/assets.h"
#include "shell/shell.h"

namespace qel::host {

// What the shell is given at start-up.
struct HostConfig {
  shell::WindowConfig window;
  std::string start_url;
  std::vector<std::string> allowed_origins;
  std::shared_ptr<const AssetTable> assets;
};

HostConfig build_config();

// Runs entry(arg) on a new thread with a stack of `bytes` and waits for it; false when no such
// thread can be made. The platform's own file.
bool run_on_thread_with_stack(std::size_t bytes, void (*entry)(void*), void* arg);

// Runs `work` on a thread with an 8 MiB stack and waits for it. Aborts start-up
// when the thread cannot be created or the work throws.
void run_on_large_stack(const std::function<void()>& work);

// The window: start-up sequence, then the event loop. Returns the exit code.
int run_desktop(int argc, char** argv, bool allow_automation);

}  // namespace qel::host
