/*
 * Runs work off the calling thread in two ways: detached threads that are counted so a caller can
 * wait for the count to reach zero, and one worker thread fed from a queue. Both classes release
 * their mutex before running a task, so a task may itself spawn or post more work.
 */
#include "common/tasks.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qel {

void TaskTracker::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread exists, so a wait_idle that follows spawn cannot see zero while
    // the task has yet to start.
    ++active_;
  }
  try {
    std::thread([this, task = std::move(task)]() mutable {
      task();
      std::lock_guard lock(mutex_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "fatal: unable to create thread: %s\n", e.what());
    std::abort();
  }
}

void TaskTracker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return active_ == 0; });
}

std::size_t TaskTracker::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

TaskTracker& background_tasks() {
  static TaskTracker* tracker = new TaskTracker();  // never destroyed: detached threads may still use it
  return *tracker;
}

SerialExecutor::SerialExecutor() : thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  thread_.join();
}

void SerialExecutor::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void SerialExecutor::loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_ is set; work posted before destruction still runs
      // first.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace qel
