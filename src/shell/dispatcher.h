#pragma once
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "common/tasks.h"
#include "shell/command_registry.h"
#include "shell/shell.h"

namespace qel::shell {

// Routes a call to its command: UI commands at once on the calling thread, inline commands
// one at a time on the command thread (never the UI thread, so a long start does not freeze
// the window), async commands concurrently on their own threads.
class Dispatcher {
 public:
  Dispatcher(const CommandRegistry& registry, SerialExecutor& command_thread, TaskTracker& runtime)
      : registry_(registry), command_thread_(command_thread), runtime_(runtime) {}

  // A rejected call (unknown name, missing or mistyped argument) fails here and
  // `reply` is never called; otherwise `reply` is called once.
  Status invoke(const std::string& name, const Json& args, const ChannelResolver& channels, Reply reply);

  // A call from the page, answered through the bridge whether it is rejected, fails or succeeds.
  void answer(const PageCall& call, BridgeOutput& out);

 private:
  const CommandRegistry& registry_;
  SerialExecutor& command_thread_;
  TaskTracker& runtime_;
};

}  // namespace qel::shell
