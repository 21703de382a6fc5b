#pragma once
#include <functional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "common/tasks.h"
#include "host/command_registry.h"

namespace qel::host {

// Routes a call to its command: inline commands one at a time on the command
// thread (never the UI thread, so a long start does not freeze the window),
// async commands concurrently on their own threads.
class Dispatcher {
 public:
  using Reply = std::function<void(Result<Json>)>;

  Dispatcher(const CommandRegistry& registry, SerialExecutor& command_thread, TaskTracker& runtime)
      : registry_(registry), command_thread_(command_thread), runtime_(runtime) {}

  // A rejected call (unknown name, missing or mistyped argument) fails here and
  // `reply` is never called; otherwise `reply` is called once, from a worker thread.
  Status invoke(const std::string& name, const Json& args, const ChannelResolver& channels, Reply reply);

 private:
  const CommandRegistry& registry_;
  SerialExecutor& command_thread_;
  TaskTracker& runtime_;
};

}  // namespace qel::host
