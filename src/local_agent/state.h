#pragma once
// LocalAgentService: the host's single record of the child processes it started.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/process.h"

namespace qel::local_agent {

inline constexpr std::uint16_t kServicePort = 8020;

extern const char* const kLockFailedText;

// The host's single record of the child processes it started. The slots are reached
// only through lock(), which holds the state lock for as long as its guard lives.
class LocalAgentService {
 public:
  struct Slots {
    std::optional<ChildProcess> service;     // the live-agent started by this host ("managed")
    std::optional<ChildProcess> downloader;  // the model downloader
    // Stop requests so far. A model task remembers the count it started under;
    // once it differs the task has been stopped, even before its downloader ran.
    std::uint64_t stops = 0;
  };

  class Locked {
   public:
    // False when the lock could not be taken (the caller fails with kLockFailedText).
    explicit operator bool() const { return lock_.owns_lock(); }
    Slots* operator->() { return slots_; }
    // Ends the guard early; the slots are not to be touched after it.
    void unlock() { lock_.unlock(); }

   private:
    friend class LocalAgentService;
    Locked(std::unique_lock<std::mutex> lock, Slots* slots) : lock_(std::move(lock)), slots_(slots) {}
    std::unique_lock<std::mutex> lock_;
    Slots* slots_;
  };

  explicit LocalAgentService(std::uint16_t port = kServicePort) : port_(port) {}
  LocalAgentService(const LocalAgentService&) = delete;
  LocalAgentService& operator=(const LocalAgentService&) = delete;

  std::uint16_t port() const { return port_; }
  Locked lock();

  // The background model task's flag (at most one task runs), read and set without the lock.
  bool model_task_running() const { return bootstrap_running_; }
  // Claims the flag; false when a task already holds it.
  bool begin_model_task() {
    bool idle = false;
    return bootstrap_running_.compare_exchange_strong(idle, true);
  }
  void end_model_task() { bootstrap_running_ = false; }
  // Clears the flag for a stop; whether a task held it.
  bool cancel_model_task() { return bootstrap_running_.exchange(false); }

 private:
  std::mutex mutex_;
  Slots slots_;
  std::atomic<bool> bootstrap_running_{false};
  const std::uint16_t port_;
};

// Whether the slot holds a child that has not exited. One that has exited, or
// cannot be asked, is released and the slot emptied.
bool still_running(std::optional<ChildProcess>& slot);

}  // namespace qel::local_agent
