#pragma once
// Threads that outlive the call that started them (async commands, the
// background model task). The headless runner waits for them before it exits.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qel {

class TaskTracker {
 public:
  // Runs the task on a new detached thread. Failing to create a thread is fatal.
  void spawn(std::function<void()> task);
  void wait_idle();
  std::size_t active() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
};

// The process-wide tracker.
TaskTracker& background_tasks();

// One dedicated thread that runs posted work in order.
class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();  // finishes queued work, then joins
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;
  void post(std::function<void()> work);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qel
