#pragma once
// Routing of the page's messages, shared by every backend: a backend only receives
// the text of each message from an allowed page and delivers the answers.
#include <string>

#include "shell/shell.h"

namespace qel::shell {

class PageRouter {
 public:
  // Keeps a reference: the configuration outlives the event loop that uses the router.
  explicit PageRouter(const ShellConfig& config) : config_(config) {}

  // Every call is answered: a readable one by the host's `invoke`, one that cannot be read
  // by the bridge's rejection before any work.
  void handle(const std::string& message, BridgeOutput& out) const;

 private:
  const ShellConfig& config_;
};

}  // namespace qel::shell
