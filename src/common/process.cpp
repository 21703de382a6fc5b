/*
 * Holds the part of ChildProcess that is the same on each platform: moving, and a run with a
 * deadline built on polling.
 */
#include "common/process.h"

#include <thread>
#include <utility>

namespace qel {

// Each platform's file keeps its own Impl; moving only hands the pointer over.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept : impl_(o.impl_) { o.impl_ = nullptr; }

// The swap hands the old child to `o`, whose destructor releases it.
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  std::swap(impl_, o.impl_);
  return *this;
}

Result<int> run_with_limit(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  auto child = ChildProcess::start(spec);
  if (!child) return fail(child.error());
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto done = child->try_wait();
    if (!done) return fail(done.error());
    // Tests whether there is an exit code, not its value, so a code of 0 also counts as finished.
    if (done.value()) return **done;
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child->kill();
      (void)child->wait();
      return fail("timed out");
    }
    std::this_thread::sleep_for(pause);
    // Sleeps grow 1, 2, 4, 8, 16, 32 ms and then stay at 32, so short programs return quickly and
    // long ones cost little polling.
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

}  // namespace qel
