#pragma once
// The host's single record of the child processes it started, and their lifecycle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/process.h"
#include "common/result.h"
#include "shell/paths.h"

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

// A raw GET of /api/live-agent/health: true only for an HTTP/1.1 200 answer that
// names "live-agent-python" and closes the connection within the receive limit, the
// probe's overall limit and its size cap.
inline constexpr std::chrono::milliseconds kProbeLimit{2000};
inline constexpr std::size_t kProbeMaxBytes = 64 * 1024;
bool probe_health(std::uint16_t port);
bool port_in_use(std::uint16_t port);

Status spawn_service_process(LocalAgentService& state, const std::string& python, const std::filesystem::path& root,
                             const std::filesystem::path& data_dir, std::uint16_t port);
Status wait_until_ready(LocalAgentService& state, const std::filesystem::path& data_dir, std::uint16_t port,
                        std::chrono::seconds limit);

// Steps shared by start and install: the project with its "main.py", the data
// directory created, the packaged runtime unpacked when shipped, an interpreter.
struct Launch {
  std::filesystem::path root;
  std::filesystem::path data_dir;
  std::string python;
};
Result<Launch> prepare_launch(const shell::PathResolver& paths);

// Kills what this host started: the downloader and the managed service.
Result<std::string> stop_local_agent(const shell::PathResolver& paths, LocalAgentService& state);
Result<Json> start_local_agent(const shell::PathResolver& paths, LocalAgentService& state);
Result<Json> restart_local_agent(const shell::PathResolver& paths, LocalAgentService& state);

// Downloads missing models on a background thread, then optionally starts the
// service. Dropped when a task is already running.
void spawn_model_task(LocalAgentService& state, std::string python, std::filesystem::path root,
                      std::filesystem::path data_dir, bool start_afterwards);

}  // namespace qel::local_agent
