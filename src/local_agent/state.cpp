/*
 * Takes the state lock without letting a lock failure throw, and empties child slots whose process
 * has ended.
 */
#include "local_agent/state.h"

#include <system_error>

namespace qel::local_agent {

const char* const kLockFailedText = "服务状态锁失败";

LocalAgentService::Locked LocalAgentService::lock() {
  std::unique_lock lock(mutex_, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    // An unowned guard: the caller reports kLockFailedText.
  }
  return Locked(std::move(lock), &slots_);
}

bool still_running(std::optional<ChildProcess>& slot) {
  if (!slot) return false;
  auto exited = slot->try_wait();
  // An empty inner value means the child is still running; an error falls through to the reset.
  if (exited && !exited->has_value()) return true;
  slot.reset();
  return false;
}

}  // namespace qel::local_agent
