#pragma once
// The host's single record of the child processes it started.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/process.h"

namespace qel::local_agent {

inline constexpr std::uint16_t kServicePort = 8020;

struct LocalAgentService {
  explicit LocalAgentService(std::uint16_t port_ = kServicePort) : port(port_) {}
  std::mutex lock;
  std::optional<ChildProcess> service;     // the live-agent started by this host ("managed")
  std::optional<ChildProcess> downloader;  // the model downloader
  const std::uint16_t port;
};

// True while a background model task is active (set by compare-and-set when one starts).
extern std::atomic<bool> bootstrap_running;

}  // namespace qel::local_agent
